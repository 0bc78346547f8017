#!/usr/bin/env bash
# Builds the program and starts it on a data directory.
#
#   bash scripts/run.sh              the sample shop, in a directory of its own
#   bash scripts/run.sh --empty      an empty shop, in a directory of its own
#   bash scripts/run.sh --dir DIR    the data files in DIR (created if missing)
#   bash scripts/run.sh --no-build   skips installing packages and building
#
# It builds only the program and its two tools, with the release preset, into
# build-release/; MOLVARAN_BUILD_DIR=DIR takes them from another build tree.
# The sample shop's directory, ${XDG_DATA_HOME:-~/.local/share}/molvaran/shop,
# is made from examples/shop at the first run only; after that it holds the
# operator's own changes and is never overwritten. Delete it to start afresh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}/molvaran"

usage() {
  sed -n '2,15s/^# \{0,1\}//p' "$0"
}

args=("$@")
mode=shop
dir=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --empty) mode=empty ;;
    --no-build) build=0 ;;
    --dir)
      [ $# -ge 2 ] || { echo "run.sh: --dir needs a directory" >&2; exit 2; }
      mode=dir; dir="$2"; shift ;;
    --dir=*) mode=dir; dir="${1#--dir=}" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

# The program's windows need a screen. Without one, say so at once, before
# anything is installed or built, instead of letting the windowing layer
# abort at the end.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
run.sh: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the
program's windows cannot be shown. On a machine without a screen, start it
on a virtual one:

    xvfb-run -a bash scripts/run.sh${args[*]:+ ${args[*]}}
MSG
  if ! command -v xvfb-run > /dev/null; then
    echo "(xvfb-run is in the Debian packages xvfb and xauth: sudo apt-get install xvfb xauth)" >&2
  fi
  exit 1
fi

if [ "$mode" = dir ] && [ "${dir#/}" = "$dir" ]; then dir="$PWD/$dir"; fi

cd "$root"
targets=(molvaran molvaran-script molvaran-data)
if [ -n "${MOLVARAN_BUILD_DIR:-}" ]; then
  build_dir="$MOLVARAN_BUILD_DIR"
  case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
else
  build_dir="$root/build-release"
fi
if [ "$build" = 1 ]; then
  bash scripts/deps.sh
  if [ -z "${MOLVARAN_BUILD_DIR:-}" ]; then
    cmake --preset release > /dev/null
  elif [ ! -f "$build_dir/CMakeCache.txt" ]; then
    # A new tree of its own name, configured as the release preset would.
    cmake -S "$root" --preset release -B "$build_dir" > /dev/null
  fi
  # An existing tree keeps its options (a test tree keeps its tests).
  cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
fi
program="$build_dir/app/molvaran"
tool="$build_dir/tools/data/molvaran-data"
for exe in "$program" "$tool"; do
  [ -x "$exe" ] || { echo "run.sh: $exe is not built" >&2; exit 1; }
done

case "$mode" in
  shop)
    dir="$data_home/shop"
    if [ ! -d "$dir" ]; then
      # Built aside and moved into place, so that an interrupted first run
      # leaves no half-made shop behind.
      mkdir -p "$data_home"
      fresh="$(mktemp -d "$data_home/.shop.XXXXXX")"
      bash examples/make-shop.sh "$tool" "$fresh"
      mv -T "$fresh" "$dir"
      echo "run.sh: made the sample shop in $dir"
    fi ;;
  empty)
    dir="$data_home/empty"
    mkdir -p "$dir" ;;
  dir)
    mkdir -p "$dir" ;;
esac

echo "run.sh: data directory $dir"
# The program takes this shell's process id.
echo "run.sh: process $$; kill $$ closes the main window, which saves"
cd "$dir"
exec "$program"

#!/usr/bin/env bash
# Builds the program and starts it on a data directory.
#
#   bash scripts/run.sh              the sample shop, in a directory of its own
#   bash scripts/run.sh --empty      an empty shop, in a directory of its own
#   bash scripts/run.sh --dir DIR    the data files in DIR (created if missing)
#   bash scripts/run.sh --no-build   skips installing packages and building
#
# The program is taken from ${MOLVARAN_BUILD_DIR:-build}/app/molvaran.
# The sample shop's directory, ${XDG_DATA_HOME:-~/.local/share}/molvaran/shop,
# is made from examples/shop at the first run only; after that it holds the
# operator's own changes and is never overwritten. Delete it to start afresh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}/molvaran"

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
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

if [ "$mode" = dir ] && [ "${dir#/}" = "$dir" ]; then dir="$PWD/$dir"; fi

cd "$root"
build_dir="${MOLVARAN_BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
if [ "$build" = 1 ]; then
  bash scripts/deps.sh
  bash scripts/build.sh "$build_dir"
fi
program="$build_dir/app/molvaran"
tool="$build_dir/tools/data/molvaran-data"
for exe in "$program" "$tool"; do
  [ -x "$exe" ] || { echo "run.sh: $exe is not built" >&2; exit 1; }
done

# The program's windows need a screen. Without one, say so instead of letting
# the windowing layer abort.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
run.sh: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the
program's windows cannot be shown. On a machine without a screen, start it
on a virtual one:

    xvfb-run -a bash scripts/run.sh${args[*]:+ ${args[*]}}
MSG
  exit 1
fi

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
cd "$dir"
exec "$program"

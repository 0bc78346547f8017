#!/usr/bin/env bash
# scripts/run.sh: makes the sample shop's directory at the first run only,
# starts the program there, and says what to do when there is no display
# before it installs or builds anything.
#   run_sh.sh BUILD_DIR SOURCE_DIR
build="$1"
src="$2"
. "$(dirname "$0")/lib.sh"
export XDG_DATA_HOME="$work/xdg"
export MOLVARAN_BUILD_DIR="$build"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
run="$src/scripts/run.sh"
shop="$XDG_DATA_HOME/molvaran/shop"

# No display: a clear message and a non-zero exit, and no data directory.
bash "$run" --no-build --empty > /dev/null 2> "$work/err"
status=$?
[ "$status" -ne 0 ] || fail "no display: exit 0"
grep -q 'no display' "$work/err" && grep -q 'xvfb-run -a bash scripts/run.sh --no-build --empty' "$work/err" ||
  { fail "no display: message"; cat "$work/err" >&2; }
[ ! -e "$XDG_DATA_HOME/molvaran" ] || fail "no display: a data directory was made"

# No display, and building asked for: the same message at once, before any
# package is installed or anything configured or built.
MOLVARAN_BUILD_DIR="$work/tree" timeout 10 bash "$run" > /dev/null 2> "$work/err"
status=$?
[ "$status" -eq 1 ] || fail "no display, with building: exit $status"
grep -q 'no display' "$work/err" || { fail "no display, with building: message"; cat "$work/err" >&2; }
[ ! -e "$work/tree" ] || fail "no display: a build tree was made"

# starts ARGS...: the program is still running after a few seconds.
starts() {
  QT_QPA_PLATFORM=offscreen timeout 4 bash "$run" --no-build "$@" > "$work/out" 2>&1
  local status=$?
  [ "$status" -eq 124 ] || { fail "run.sh $*: ended with $status"; cat "$work/out" >&2; }
}

# The first run makes the shop from the sample CSVs.
starts
bash "$src/examples/make-shop.sh" "$build/tools/data/molvaran-data" "$work/want"
for f in "$work"/want/*.dat; do
  cmp -s "$f" "$shop/$(basename "$f")" || fail "first run: $(basename "$f") is not the sample's"
done
[ -z "$(ls -A "$XDG_DATA_HOME/molvaran" | grep -v '^shop$')" ] || fail "first run left other files"

# Later runs keep the operator's data.
printf 'name,delivery_time\nМой,9\n' | "$build/tools/data/molvaran-data" import "$shop/mashine.dat"
cp "$shop/mashine.dat" "$work/mine"
starts
cmp -s "$work/mine" "$shop/mashine.dat" || fail "second run overwrote mashine.dat"

# --empty and --dir (relative to where run.sh is called).
starts --empty
[ -d "$XDG_DATA_HOME/molvaran/empty" ] || fail "--empty made no directory"
(cd "$work" && starts --dir rel/shop2)
[ -d "$work/rel/shop2" ] || fail "--dir made no directory"
# run.sh puts nothing there; the program, ended by timeout's SIGTERM, saves
# its six empty tables.
for f in "$work"/rel/shop2/* "$XDG_DATA_HOME"/molvaran/empty/*; do
  [ -e "$f" ] || continue
  case "$(basename "$f")" in
    tovar.dat|pizzeria.dat|mashine.dat|zakaz.dat|product.dat|zakaz_tovar.dat)
      [ ! -s "$f" ] || fail "$f is not empty" ;;
    *) fail "run.sh put $f in the directory" ;;
  esac
done

finish

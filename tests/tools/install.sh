#!/usr/bin/env bash
# cmake --install puts the program, the tools, the desktop entry and the icon
# in their usual places.
#   install.sh BUILD_DIR
build="$1"
. "$(dirname "$0")/lib.sh"

cmake --install "$build" --prefix "$work/usr" > "$work/log" 2>&1 || { fail "cmake --install"; cat "$work/log" >&2; }
for exe in molvaran molvaran-script molvaran-data; do
  [ -x "$work/usr/bin/$exe" ] || fail "bin/$exe not installed"
done
desktop="$work/usr/share/applications/molvaran.desktop"
[ -f "$desktop" ] || fail "desktop entry not installed"
grep -qx 'Icon=molvaran' "$desktop" || fail "desktop entry names no icon molvaran"
grep -q '^Exec=.*exec molvaran"$' "$desktop" || fail "desktop entry does not start molvaran"
grep -q '<svg' "$work/usr/share/icons/hicolor/scalable/apps/molvaran.svg" 2> /dev/null ||
  fail "icon not installed"

finish

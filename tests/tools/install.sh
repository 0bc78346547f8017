#!/usr/bin/env bash
# cmake --install puts the program, the tools, the launcher, the desktop entry,
# its AppStream description, the icon and the sample shop in their usual
# places.
#   install.sh BUILD_DIR
build="$1"
. "$(dirname "$0")/lib.sh"

cmake --install "$build" --prefix "$work/usr" > "$work/log" 2>&1 || { fail "cmake --install"; cat "$work/log" >&2; }
for exe in molvaran molvaran-script molvaran-data molvaran-launch; do
  [ -x "$work/usr/bin/$exe" ] || fail "bin/$exe not installed"
done
desktop="$work/usr/share/applications/org.molvaran.Molvaran.desktop"
[ -f "$desktop" ] || fail "desktop entry not installed"
grep -qx 'Icon=molvaran' "$desktop" || fail "desktop entry names no icon molvaran"
grep -qx 'Exec=molvaran-launch' "$desktop" || fail "desktop entry does not start molvaran-launch"
grep -qx 'Exec=molvaran-launch --sample' "$desktop" || fail "desktop entry has no sample shop action"
grep -q '<id>org.molvaran.Molvaran</id>' "$work/usr/share/metainfo/org.molvaran.Molvaran.metainfo.xml" 2> /dev/null ||
  fail "AppStream description not installed"
grep -q '<svg' "$work/usr/share/icons/hicolor/scalable/apps/molvaran.svg" 2> /dev/null ||
  fail "icon not installed"
for t in tovar pizzeria mashine zakaz product zakaz_tovar; do
  cmp -s "$build/shop/$t.dat" "$work/usr/share/molvaran/sample-shop/$t.dat" ||
    fail "sample shop: $t.dat not installed"
done

finish

#!/usr/bin/env bash
# The AppStream description the package installs: appstreamcli validate
# passes it, it describes a desktop application whose id is its file's name,
# and what it names (the desktop entry, the programs) is in the package.
#   appstream.sh OUT
out="$1"
root="$out/root"
. "$(dirname "$0")/lib.sh"
[ -d "$root" ] || skip "no unpacked package in $out (see package.build)"
command -v appstreamcli > /dev/null ||
  skip "appstreamcli is missing (bash scripts/deps.sh test installs appstream)"

shopt -s nullglob
files=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#files[@]} -eq 1 ] || fail "${#files[@]} metainfo files, not one"
meta="${files[0]:-$root/none}"

appstreamcli validate --no-net "$meta" > "$work/out" 2>&1 ||
  { fail "appstreamcli validate: exit $?"; }
cat "$work/out"

id="$(basename "$meta" .metainfo.xml)"
grep -q "<id>$id</id>" "$meta" || fail "the id is not $id"
grep -q '<component type="desktop-application">' "$meta" || fail "not a desktop application"
launchable="$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$meta")"
[ "$launchable" = "$id.desktop" ] || fail "launchable '$launchable' is not $id.desktop"
[ -f "$root/usr/share/applications/$launchable" ] || fail "$launchable is not installed"
binaries=0
while IFS= read -r name; do
  [ -x "$root/usr/bin/$name" ] || fail "binary $name is not installed"
  binaries=$((binaries + 1))
done < <(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$meta")
[ "$binaries" -eq 4 ] || fail "$binaries binaries named, not 4"

finish

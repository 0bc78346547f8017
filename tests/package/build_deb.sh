#!/usr/bin/env bash
# Makes the Debian package of a build tree and unpacks it:
#   build_deb.sh CPACK BUILD_DIR OUT
# leaves OUT/molvaran_*.deb, its control fields in OUT/control, its file list
# (dpkg-deb -c) in OUT/listing and its files, as dpkg -x puts them, in
# OUT/root. Prints the package's size and its Depends line.
set -uo pipefail
cpack="$1"
build="$2"
out="$3"
rm -rf "$out"
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" > /dev/null ||
    { echo "SKIP: $tool is missing (bash scripts/deps.sh test installs it)"; exit 77; }
done
mkdir -p "$out"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/cpack" > "$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
shopt -s nullglob
debs=("$out"/cpack/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack made ${#debs[@]} packages, not one" >&2
  exit 1
fi
deb="$out/$(basename "${debs[0]}")"
mv "${debs[0]}" "$deb"
rm -rf "$out/cpack"
dpkg-deb -f "$deb" > "$out/control" &&
  dpkg-deb -c "$deb" > "$out/listing" &&
  dpkg -x "$deb" "$out/root" || { echo "FAIL: dpkg could not read $deb" >&2; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
grep -E '^(Installed-Size|Depends):' "$out/control"

#!/usr/bin/env bash
# Writes the Debian package's figures into the README: builds the package as
# the README says (cmake --workflow --preset package), then replaces the line
# between the markers <!-- package-figures --> and <!-- /package-figures -->
# with the size of the .deb and its Installed-Size, as dpkg-deb reads them
# from the package's control file (CPack works Installed-Size out from the
# files it packs).
#   bash docs/make-package-figures.sh [DEB]
# With DEB, that package is read instead and nothing is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="${1:-}"
if [ -z "$deb" ]; then
  (cd "$root" && CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-8}" \
    cmake --workflow --preset package > /dev/null)
  deb="$(ls "$root"/build-release/molvaran_*_amd64.deb | head -1)"
fi
installed="$(dpkg-deb -f "$deb" Installed-Size)"
bytes="$(stat -c %s "$deb")"
kib=$(((bytes + 1023) / 1024))
line="The package is $kib KiB (\`$(basename "$deb")\`); its \`Installed-Size\` is $installed KiB."
readme="$root/README.md"
grep -q '^<!-- package-figures -->$' "$readme" || { echo "no package-figures marker in $readme" >&2; exit 1; }
awk -v line="$line" '
  /^<!-- package-figures -->$/ { print; print line; skip = 1; next }
  /^<!-- \/package-figures -->$/ { skip = 0 }
  !skip { print }
' "$readme" > "$readme.new"
mv "$readme.new" "$readme"
echo "$line"

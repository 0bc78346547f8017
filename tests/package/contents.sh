#!/usr/bin/env bash
# The unpacked Debian package (build_deb.sh): it holds the programs, the
# launcher, the desktop files, the sample shop and the server's SQL and
# nothing else, owned by root; it depends on the libraries the programs link;
# and its programs run from where dpkg put them, with no library path of the
# build tree.
#   contents.sh OUT
out="$1"
root="$out/root"
. "$(dirname "$0")/lib.sh"
[ -d "$root" ] || skip "no unpacked package in $out (see package.build)"
unset LD_LIBRARY_PATH

# What it holds.
want=(
  ./usr/bin/molvaran
  ./usr/bin/molvaran-data
  ./usr/bin/molvaran-launch
  ./usr/bin/molvaran-script
  ./usr/share/applications/org.molvaran.Molvaran.desktop
  ./usr/share/icons/hicolor/scalable/apps/molvaran.svg
  ./usr/share/metainfo/org.molvaran.Molvaran.metainfo.xml
  ./usr/share/molvaran/sql/shop-1.sql
  ./usr/share/molvaran/sql/shop-2.sql
  ./usr/share/molvaran/sql/shop-3.sql
)
for t in "${tables[@]}"; do want+=("./usr/share/molvaran/sample-shop/$t.dat"); done
printf '%s\n' "${want[@]}" | sort > "$work/want"
awk '$1 !~ /^d/ { print $6 }' "$out/listing" | sort > "$work/have"
diff -u "$work/want" "$work/have" > "$work/diff" || { fail "the package's files:"; cat "$work/diff" >&2; }
owners="$(awk '{ print $2 }' "$out/listing" | sort -u)"
[ "$owners" = root/root ] || fail "files not owned by root/root: $owners"
for exe in molvaran molvaran-data molvaran-script molvaran-launch; do
  [ -x "$root/usr/bin/$exe" ] || fail "usr/bin/$exe is not executable"
done

# Its control fields. The library dependencies come from dpkg-shlibdeps.
field() { sed -n "s/^$1: //p" "$out/control"; }
[ "$(field Package)" = molvaran ] || fail "Package: $(field Package)"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+ ]] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends="$(field Depends)"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6test6 libpq5; do
  [[ ", $depends," == *", $lib ("* ]] || fail "Depends names no $lib with its version: $depends"
done

# The programs: the libraries they need are found without help, and none
# looks for them in the build tree.
for exe in molvaran molvaran-data molvaran-script; do
  bin="$root/usr/bin/$exe"
  if command -v readelf > /dev/null; then
    readelf -d "$bin" | grep -E 'R(UN)?PATH' && fail "$exe has a library path of its own"
  fi
  ldd "$bin" | grep 'not found' && fail "$exe: a library is not found"
done

"$root/usr/bin/molvaran-data" --help > "$work/out" 2>&1 || fail "molvaran-data --help: exit $?"
grep -q '^usage: molvaran-data' "$work/out" || { fail "molvaran-data --help printed no usage"; cat "$work/out" >&2; }

# molvaran-script, an empty script on an empty directory: the six load
# messages, exit 0, and nothing written.
mkdir "$work/empty"
: > "$work/empty.script"
(cd "$work/empty" && QT_QPA_PLATFORM=offscreen "$root/usr/bin/molvaran-script" "$work/empty.script") \
  > "$work/out" 2> "$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "molvaran-script on an empty directory: exit $status"; cat "$work/err" >&2; }
for t in "${tables[@]}"; do echo "message: не могу открыть файл $t.dat"; done > "$work/want"
diff -u "$work/want" "$work/out" || fail "molvaran-script on an empty directory printed the above"
[ -z "$(ls "$work/empty")" ] || fail "molvaran-script wrote $(ls "$work/empty") with an empty script"

# The program itself: without a display it says so; on the offscreen
# platform in a shop of six empty files it starts and stays up.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/molvaran" > /dev/null 2> "$work/err"
status=$?
[ "$status" -eq 1 ] && grep -q 'no display' "$work/err" ||
  { fail "molvaran without a display: exit $status"; cat "$work/err" >&2; }
mkdir "$work/shop"
for t in "${tables[@]}"; do : > "$work/shop/$t.dat"; done
(cd "$work/shop" && QT_QPA_PLATFORM=offscreen timeout -k 5 3 "$root/usr/bin/molvaran") > "$work/out" 2>&1
status=$?
[ "$status" -eq 124 ] || [ "$status" -eq 137 ] ||
  { fail "molvaran on the offscreen platform ended by itself with $status"; cat "$work/out" >&2; }

finish

#!/usr/bin/env bash
# The program's window on an X server, as the package installs it: its
# WM_CLASS is the desktop entry's StartupWMClass, so that task bars match the
# window to the entry, and it has an icon (_NET_WM_ICON), the theme's or the
# program's own. Played on Xvfb, in a fresh data directory; SIGTERM ends it.
#   window.sh OUT
out="$1"
root="$out/root"
. "$(dirname "$0")/lib.sh"
[ -d "$root" ] || skip "no unpacked package in $out (see package.build)"
for tool in xvfb-run xprop xdotool; do
  command -v "$tool" > /dev/null ||
    skip "$tool is missing (bash scripts/deps.sh test installs xvfb, x11-utils and xdotool)"
done

desktop="$(ls "$root"/usr/share/applications/*.desktop | head -1)"
wm_class="$(sed -n 's/^StartupWMClass=//p' "$desktop")"
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"

mkdir "$work/shop"
for t in "${tables[@]}"; do : > "$work/shop/$t.dat"; done
cat > "$work/look.sh" << 'LOOK'
#!/usr/bin/env bash
# Inside the X server: start the program, find its main window, print its
# properties, end it.
cd "$1" || exit 1
"$2" > "$3/program.out" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  id="$(xdotool search --onlyvisible --name '^Molvaran$' 2> /dev/null | head -1)"
  [ -n "$id" ] && break
  sleep 0.05
done
if [ -n "$id" ]; then
  xprop -id "$id" WM_CLASS _NET_WM_PID
  xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)'
fi
kill -TERM "$pid"
wait "$pid"
echo "status $?"
LOOK
# Under AddressSanitizer: libxkbcommon-x11 copies the keymap's names with
# strndup from replies that are not zero-ended, which the strict string
# checks take for an overflow; the X connection is none of the program's.
# On an X server Qt reaches the session bus through libdbus, which keeps
# its connection's buffers until the process ends; that library is built
# without frame pointers, so only its name is on the stack. This test alone,
# the one on a real X server, lets that library's blocks go unreported.
asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
{ cat "$here/../lsan.supp"; echo "leak:libdbus-1"; } > "$work/lsan.supp"
lsan="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
env -u QT_QPA_PLATFORM ASAN_OPTIONS="$asan" LSAN_OPTIONS="$lsan" \
  XDG_DATA_DIRS="$root/usr/share:/usr/share" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash "$work/look.sh" "$work/shop" "$root/usr/bin/molvaran" "$work" > "$work/props" 2>&1
cat "$work/props"
grep -qx "WM_CLASS(STRING) = \"[^\"]*\", \"$wm_class\"" "$work/props" ||
  fail "the window's class is not the entry's StartupWMClass \"$wm_class\""
grep -q '^_NET_WM_PID' "$work/props" || fail "the window was not found"
grep -Eq 'Icon \((3[2-9]|[4-9][0-9]|[1-9][0-9]{2,}) x ' "$work/props" ||
  fail "the window has no icon of 32 pixels or more"
grep -qx 'status 0' "$work/props" || { fail "the program did not end cleanly on SIGTERM"; cat "$work/program.out" >&2; }

finish

#!/usr/bin/env bash
# The desktop entry the package installs: desktop-file-validate passes it,
# every command it starts (Exec and TryExec, of the entry and of its actions)
# is a program of the package, its icon is installed, and it has the action
# that opens the sample shop.
#   desktop_entry.sh OUT
out="$1"
root="$out/root"
. "$(dirname "$0")/lib.sh"
[ -d "$root" ] || skip "no unpacked package in $out (see package.build)"
command -v desktop-file-validate > /dev/null ||
  skip "desktop-file-validate is missing (bash scripts/deps.sh test installs desktop-file-utils)"

shopt -s nullglob
entries=("$root"/usr/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "${#entries[@]} desktop entries, not one"
desktop="${entries[0]:-$root/none}"

desktop-file-validate "$desktop" > "$work/out" 2>&1 || fail "desktop-file-validate: exit $?"
if grep -Eq 'error|warning' "$work/out"; then fail "desktop-file-validate complains"; fi
cat "$work/out"

# program PATH-OR-NAME: the file the package installs for it.
program() {
  case "$1" in
    /*) echo "$root$1" ;;
    *) echo "$root/usr/bin/$1" ;;
  esac
}
execs=0
while IFS= read -r line; do
  command="${line#*=}"
  name="${command%% *}"
  exe="$(program "$name")"
  [ -f "$exe" ] && [ -x "$exe" ] || fail "$line: $name is not a program of the package"
  execs=$((execs + 1))
done < <(grep -E '^(Try)?Exec=' "$desktop")
[ "$execs" -ge 2 ] || fail "only $execs Exec lines"

grep -qx 'Exec=molvaran-launch' "$desktop" || fail "the entry does not start molvaran-launch"
# The sample shop's action.
action="$(sed -n 's/^Actions=//p' "$desktop" | cut -d';' -f1)"
[ -n "$action" ] || fail "no action"
sed -n "/^\[Desktop Action $action\]/,/^\[/p" "$desktop" > "$work/action"
grep -qx 'Name\[ru\]=Пример магазина' "$work/action" || fail "action $action is not the sample shop"
grep -qx 'Exec=molvaran-launch --sample' "$work/action" || fail "action $action does not start the sample shop"

icon="$(sed -n 's/^Icon=//p' "$desktop")"
icons=("$root"/usr/share/icons/hicolor/*/apps/"$icon".{svg,png})
[ -n "$icon" ] && [ ${#icons[@]} -ge 1 ] || fail "icon '$icon' is not installed"

finish

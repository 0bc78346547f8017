#!/usr/bin/env bash
# Where molvaran-script reads its lines: standard input when SCRIPT is missing
# or "-", else the file; UTF-8 text, also with \r\n line ends and a byte order
# mark.   script_input.sh MOLVARAN_SCRIPT
set -uo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
for t in tovar pizzeria mashine zakaz product zakaz_tovar; do : > "$t.dat"; done
fail=0
want="$(printf 'mainF shown\nmainF.editLE "Иван"')"
lines='print mainF\n\n  # indented comment\ntype mainF.editLE "Иван"\nprint mainF.editLE\n'
check() {  # NAME OUTPUT STATUS
  if [ "$3" != 0 ] || [ "$2" != "$want" ]; then
    echo "FAIL: $1: status $3, output:"; echo "$2"; fail=1
  fi
}
out="$(printf "$lines" | "$tool")"; check "standard input" "$out" $?
out="$(printf "$lines" | "$tool" --clock 09:00 -)"; check "- for standard input" "$out" $?
printf "\xEF\xBB\xBF$lines" | sed 's/$/\r/' > s
out="$("$tool" s </dev/null)"; check "file with a byte order mark and \\r\\n" "$out" $?
# The line numbers count every line of the file, comments and blanks too.
printf "$lines"'frobnicate\n' | sed 's/$/\r/' > s
err="$("$tool" s 2>&1 >/dev/null)"
[ $? = 2 ] && [ "$err" = "script error: 6: unknown command frobnicate" ] ||
  { echo "FAIL: line number: $err"; fail=1; }
exit "$fail"

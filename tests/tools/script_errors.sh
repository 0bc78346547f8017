#!/usr/bin/env bash
# The lines molvaran-script cannot run: each is reported on standard error as
# "script error: LINE: REASON" and ends the script with status 2.
#   script_errors.sh MOLVARAN_SCRIPT
set -uo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
for t in tovar pizzeria mashine zakaz product zakaz_tovar; do : > "$t.dat"; done
fail=0
# SCRIPT (lines separated by |), then the expected standard error.
while IFS='~' read -r lines want; do
  [ -n "$lines" ] || continue
  printf '%s\n' "$lines" | tr '|' '\n' > s
  err="$("$tool" s 2>&1 >/dev/null)"
  status=$?
  if [ "$status" != 2 ] || [ "$err" != "$want" ]; then
    echo "FAIL: $lines"
    echo "  status $status, stderr: $err"
    echo "  wanted status 2, stderr: $want"
    fail=1
  fi
done <<'CASES'
# comment|frobnicate~script error: 2: unknown command frobnicate
print nosuchF~script error: 1: no window nosuchF
print mainF.nosuchB~script error: 1: no control mainF.nosuchB
click mainF.SG 8 0~script error: 1: mainF.SG has no cell 8 0
click mainF.SG 0 1~script error: 1: mainF.SG has no cell 0 1
click mainF.SG 0~script error: 1: expected: click FORM.GRID COL ROW
click zakazF.LEname~script error: 1: zakazF is not shown
click mainF.zakazB|click zakazF.showLB 0~script error: 2: zakazF.showLB has no line 0
click mainF.zakazB|choose zakazF.pizzeriaCB 0~script error: 2: zakazF.pizzeriaCB has no item 0
type mainF.addB "x"~script error: 1: mainF.addB is not an edit box or a combo box
type mainF.editLE x~script error: 1: the text must stand in double quotes
type mainF.editLE "x~script error: 1: a text is not closed by a double quote
key mainF.editLE F13~script error: 1: unknown key F13
clock 25:00~script error: 1: expected a time HH:MM, got 25:00
print mainF.GroupBox1~script error: 1: cannot print mainF.GroupBox1
snap mainF /nonexistent/dir/x.png~script error: 1: cannot write /nonexistent/dir/x.png
widen mainF.addB 1 100~script error: 1: mainF.addB is not a grid
widen mainF.SG 1 0~script error: 1: a column is at least 1 pixel wide
widen mainF.SG 8 100~script error: 1: mainF.SG has no column 8
widen mainF.SG 1 100~script error: 1: mainF.SG shows no header row
close mainF|clock 12:00~script error: 2: the main window has closed
close zakazF~script error: 1: zakazF is not shown
date 2026-02-30~script error: 1: expected a date YYYY-MM-DD, got 2026-02-30
date 26.12.2026~script error: 1: expected a date YYYY-MM-DD, got 26.12.2026
date~script error: 1: expected: date YYYY-MM-DD
dclick mainF.addB 0~script error: 1: mainF.addB is not a list box
click mainF.zakazB|dclick zakazF.showLB 0~script error: 2: zakazF.showLB has no line 0
dclick zakazF.showLB 0~script error: 1: zakazF.showLB has no line 0
CASES
# An unreadable script and a bad clock argument are refused before start-up.
"$tool" /nonexistent/script 2>/dev/null; [ $? = 2 ] || { echo "FAIL: missing script"; fail=1; }
"$tool" --clock 7 s 2>/dev/null </dev/null; [ $? = 2 ] || { echo "FAIL: bad --clock"; fail=1; }
"$tool" --date 2026-13-01 s 2>/dev/null </dev/null; [ $? = 2 ] || { echo "FAIL: bad --date"; fail=1; }
"$tool" --date 2>/dev/null </dev/null; [ $? = 2 ] || { echo "FAIL: --date without a date"; fail=1; }
exit "$fail"

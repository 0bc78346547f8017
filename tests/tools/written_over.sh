#!/usr/bin/env bash
# A data file written over in place by another process while molvaran-script
# runs (`cp small.dat zakaz.dat`, the same inode, shorter; then a file as long
# with other orders) changes nothing the program shows: its tables are what
# it loaded, it does not crash, and its close saves those tables.
#   written_over.sh MOLVARAN_SCRIPT MOLVARAN_DATA
script="$1"
tool="$2"
. "$(dirname "$0")/lib.sh"
export QT_QPA_PLATFORM=offscreen

header='customer,pizzeria,prev_index,mashine,depart_at,phone,price,reserved,delivery_at'

# orders N NAME FILE: N orders (well over a mebibyte for 10^4) imported into FILE.
orders() {
  {
    echo "$header"
    awk -v n="$1" -v name="$2" 'BEGIN {
      for (i = 0; i < n; i++) printf "%s%d,0,-1,0,0,555-%d,%d,0,%d\n", name, i, i, i % 977, 600 + i % 100 }'
  } | "$tool" import "$3" --table zakaz || fail "import $3"
}

total=300000
{
  echo 'click mainF.zakazRB'
  echo 'print mainF.SG'
  yes 'print mainF.submitB' | head -n "$total"
  echo 'click mainF.machineRB'
  echo 'click mainF.zakazRB'
  echo 'print mainF.SG'
  echo 'close mainF'
} > "$work/long.script"

orders 3 Мало "$work/small.dat"
orders 10000 Другой "$work/other.dat"

for over in small other; do
  dir="$work/shop-$over"
  mkdir "$dir"
  for f in tovar pizzeria mashine product zakaz_tovar; do : > "$dir/$f.dat"; done
  orders 10000 Клиент "$dir/zakaz.dat"
  cp "$dir/zakaz.dat" "$work/loaded.dat"
  inode="$(stat -c %i "$dir/zakaz.dat")"

  (cd "$dir" && exec "$script" "$work/long.script") > "$work/out" 2> "$work/err" &
  pid=$!
  for _ in $(seq 1 400); do grep -q 'mainF.submitB' "$work/out" 2> /dev/null && break; sleep 0.05; done
  cp "$work/$over.dat" "$dir/zakaz.dat"
  ran="$(grep -c 'mainF.submitB' "$work/out")"
  [ "$(stat -c %i "$dir/zakaz.dat")" = "$inode" ] || fail "$over: cp did not write over the file in place"
  [ "$ran" -gt 0 ] && [ "$ran" -lt "$total" ] ||
    fail "$over: the file was written over outside the run ($ran of $total lines had run)"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || { fail "$over: status $status"; cat "$work/err" >&2; }

  # The view before and after the copy: the same 10^4 orders.
  grep -v 'mainF.submitB' "$work/out" > "$work/views"
  rows="$(grep -c '^  [0-9]*: ' "$work/views")"
  [ "$rows" -eq 20002 ] || fail "$over: $rows rows shown in the two views, not 2 x 10001"
  first="$(awk '/^mainF.SG /{n++} n == 1' "$work/views")"
  second="$(awk '/^mainF.SG /{n++} n == 2' "$work/views")"
  [ -n "$first" ] && [ "$first" = "$second" ] ||
    fail "$over: the orders view changed with the file under it"
  grep -q '| Клиент9999 |' <<< "$second" || fail "$over: the last order is not shown"
  grep -q 'Мало\|Другой' <<< "$second" && fail "$over: the view shows orders of the copied file"
  # The close saved the tables the program holds, over the copied file.
  cmp -s "$dir/zakaz.dat" "$work/loaded.dat" || fail "$over: the close did not save the loaded orders"
done

finish

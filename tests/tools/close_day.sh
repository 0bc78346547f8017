#!/usr/bin/env bash
# molvaran-data close-day on the sample shop with a few awkward orders added:
# the archive is a whole shop with the same records, the shop keeps its four
# reference tables and loses its orders, the report's figures match a
# computation of their own from the CSV export; --dry-run changes nothing;
# a running copy of the program holds the close off; a close cut short
# after its archive is finished without a second archive.
#   close_day.sh MOLVARAN_DATA EXAMPLES_DIR [MOLVARAN_SCRIPT]
tool="$(realpath "$1")"
examples="$2"
script="${3:+$(realpath "$3")}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
tables="tovar pizzeria mashine zakaz product zakaz_tovar"

command -v python3 > /dev/null || { echo "SKIP: no python3 for the independent figures"; exit 77; }

# The sample shop, and three orders more: 15 with a price of -1 (stored
# as 4294967295) due at minute 1500 (hour 25), a line of count -3 and a line
# of goods 99, which does not exist; 16 with a pizzeria and a vehicle
# outside their tables, due at minute -30, a line of count 0; 17 due at 0.
csv="$work/csv"
cp -r "$examples/shop" "$csv"
cat >> "$csv/zakaz.csv" <<'CSV'
"Тест <&> ""кавычки""",1,14,0,0,+7 000 000-00-00,4294967295,0,1500
Без машины,7,15,9,0,+7 000 000-00-01,100,0,-30
Полночь,2,16,1,0,+7 000 000-00-02,250,0,0
CSV
cat >> "$csv/zakaz_tovar.csv" <<'CSV'
1,Пицца Маргарита,Маргарита,310,1,15,0,1,2,-1,-1,-3,15,0
1,Пицца Маргарита,Маргарита,310,1,15,0,1,2,-1,-1,2,15,99
2,Картофель фри,Фри,85,1,10,4,-1,-1,-1,-1,0,16,3
1,Пицца Маргарита,Маргарита,310,1,15,0,1,2,-1,-1,4,17,11
CSV
shop="$work/shop"
mkdir -p "$shop"
for t in $tables; do
  "$tool" import "$shop/$t.dat" < "$csv/$t.csv" || fail "import $t"
done
saved="$work/saved"
cp -r "$shop" "$saved"
mkdir "$work/export"
for t in $tables; do "$tool" export "$saved/$t.dat" > "$work/export/$t.csv" || fail "export $t"; done

# same_files DIR WHAT: the six data files of DIR are those of the saved shop.
same_files() {
  for t in $tables; do
    cmp -s "$saved/$t.dat" "$1/$t.dat" || fail "$2: $t.dat changed"
  done
}

# --- --dry-run: the report, nothing else ---
"$tool" close-day "$shop" --dry-run > "$work/dry.out" 2> "$work/dry.err"
status=$?
[ "$status" -eq 0 ] || { fail "dry run: status $status"; cat "$work/dry.err" >&2; }
same_files "$shop" "dry run"
[ ! -e "$shop/archive" ] || fail "dry run made an archive"
[ "$(ls -A "$shop" | grep -v -x -e '.molvaran.lock' | sort | tr '\n' ' ')" = \
  "mashine.dat pizzeria.dat product.dat tovar.dat zakaz.dat zakaz_tovar.dat " ] ||
  fail "dry run left files: $(ls -A "$shop")"
grep -q '^dry run: nothing archived, nothing emptied$' "$work/dry.out" || fail "dry run does not say so"

# --- a running copy of the program holds the directory ---
if [ -n "$script" ]; then
  yes 'print mainF.SG' | head -n 400000 > "$work/long.script"
  (cd "$shop" && exec "$script" "$work/long.script") > /dev/null 2> "$work/script.err" &
  pid=$!
  for _ in $(seq 1 200); do
    [ "$(cat "$shop/.molvaran.lock" 2> /dev/null)" = "$pid" ] && break
    sleep 0.05
  done
  if [ "$(cat "$shop/.molvaran.lock" 2> /dev/null)" != "$pid" ]; then
    fail "molvaran-script never took the directory"
  else
    "$tool" close-day "$shop" > "$work/busy.out" 2> "$work/busy.err"
    status=$?
    [ "$status" -eq 1 ] || fail "close while molvaran-script runs: status $status, want 1"
    grep -q "is open in a running copy of the program (process $pid); nothing closed" "$work/busy.err" ||
      { fail "close while molvaran-script runs: message"; cat "$work/busy.err" >&2; }
    [ ! -s "$work/busy.out" ] || fail "close while molvaran-script runs printed a report"
    [ ! -e "$shop/archive" ] || fail "close while molvaran-script runs made an archive"
    same_files "$shop" "close while molvaran-script runs"
    # A dry run reads the files the last save left, without the lock, and
    # says so; it changes nothing.
    "$tool" close-day "$shop" --dry-run > "$work/mid.out" 2> "$work/mid.err"
    status=$?
    [ "$status" -eq 0 ] || { fail "dry run while molvaran-script runs: status $status"; cat "$work/mid.err" >&2; }
    saved_at="$(date -r "$shop/zakaz.dat" +%H:%M)"
    grep -qx "Программа работает (процесс $pid): отчёт показывает то, что было сохранено в $saved_at, при последнем сохранении; что она с тех пор не сохранила, в него не вошло." "$work/mid.out" ||
      { fail "dry run while molvaran-script runs does not say whose save it shows"; cat "$work/mid.out" >&2; }
    diff <(grep -v '^Программа работает' "$work/mid.out" | grep -v '^$') \
      <(grep -v '^$' "$work/dry.out") > /dev/null ||
      fail "dry run while molvaran-script runs: not the report of the saved files"
    [ ! -e "$shop/archive" ] || fail "dry run while molvaran-script runs made an archive"
    same_files "$shop" "dry run while molvaran-script runs"
  fi
  kill -TERM "$pid" 2> /dev/null
  wait "$pid"
  same_files "$shop" "after molvaran-script"
else
  echo "no molvaran-script in this build: the test of a held directory is left out"
fi

# --- the close ---
before="$(date +%F)"
"$tool" close-day "$shop" > "$work/close.out" 2> "$work/close.err"
status=$?
after="$(date +%F)"
[ "$status" -eq 0 ] || { fail "close: status $status"; cat "$work/close.err" >&2; }
[ ! -s "$work/close.err" ] || { fail "close wrote to standard error"; cat "$work/close.err" >&2; }
name="$(ls -A "$shop/archive" 2> /dev/null)"
[ "$name" = "$before" ] || [ "$name" = "$after" ] || fail "archive folders: '$name', want $before"
archive="$shop/archive/$name"
grep -q "^archived in .*/archive/$name; zakaz.dat and zakaz_tovar.dat emptied$" "$work/close.out" ||
  fail "close does not say where it archived"
# The report is the dry run's, whose figures were the same.
diff <(sed '$d' "$work/dry.out") <(sed '$d' "$work/close.out") > /dev/null || fail "dry run report differs"

for t in $tables; do
  cmp -s "$saved/$t.dat" "$archive/$t.dat" || fail "archive: $t.dat is not the shop's"
  "$tool" export "$archive/$t.dat" > "$work/archived.csv" || fail "export of archived $t"
  cmp -s "$work/export/$t.csv" "$work/archived.csv" || fail "archive: $t exports differently"
done
for t in tovar pizzeria mashine product; do
  cmp -s "$saved/$t.dat" "$shop/$t.dat" || fail "close changed $t.dat"
done
for t in zakaz zakaz_tovar; do
  [ -f "$shop/$t.dat" ] && [ ! -s "$shop/$t.dat" ] || fail "close left $t.dat not empty"
done
[ "$(ls -A "$archive" | sort | tr '\n' ' ')" = \
  "mashine.dat pizzeria.dat product.dat report.csv report.html tovar.dat zakaz.dat zakaz_tovar.dat " ] ||
  fail "archive holds: $(ls -A "$archive")"
[ -z "$(find "$shop" -name '*.tmp-*' -o -name '.close-*')" ] || fail "temporary files left"

# The archive opens as a shop: check finds there what it found before.
"$tool" check "$saved" > "$work/check.saved" 2>&1; want_status=$?
"$tool" check "$archive" > "$work/check.archive" 2>&1; got_status=$?
[ "$got_status" -eq "$want_status" ] || fail "check of the archive: status $got_status, want $want_status"
diff <(sed "s|$saved|DIR|g" "$work/check.saved") <(sed "s|$archive|DIR|g" "$work/check.archive") >&2 ||
  fail "check of the archive differs"
grep -q 'zakaz_tovar.dat: record 30, field tovar: 99 names no record' "$work/check.archive" ||
  fail "check of the archive misses the line of goods 99"

# The figures, worked out again from the export.
python3 "$here/close_day_figures.py" "$work/export" "$archive/report.csv" "$work/close.out" ||
  fail "report figures"
# The awkward orders in particular (the sample alone has 15 orders, 29 lines
# and a revenue of 19955): -1 counts as 4294967295; the line of count -3 is
# a line of Маргарита without units (it has 4 units in 3 lines before);
# goods 99 is "none" (the goods are numbered from 1, as in the grid);
# minute 1500 is the next day's hour 1 (25), -30 is "later", minute 0 hour 0;
# order 16 names neither a vehicle nor a pizzeria.
for row in "18,33,4294987600" "1,1,Маргарита,Пицца Маргарита,4,4" "none,,,,2,1" "25,1" "later,1" "0,1" \
           "none,,1,100" "none,,,1,100"; do
  grep -q -x -F "$row" "$archive/report.csv" || fail "report.csv has no row $row"
done

# --- nothing left to close ---
"$tool" close-day "$shop" > "$work/empty.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "close of an empty shop: status $status"
grep -q '^no orders in .*: nothing to archive$' "$work/empty.out" || fail "empty shop: message"
[ "$(ls -A "$shop/archive")" = "$name" ] || fail "empty shop: archive made"
rm "$shop/zakaz.dat" "$shop/zakaz_tovar.dat"
"$tool" close-day "$shop" > /dev/null 2>&1 || fail "close without order files"
[ "$(ls -A "$shop/archive")" = "$name" ] || fail "missing order files: archive made"

# --- a second close on the same day, and a close cut short ---
printf 'customer,price,delivery_at\nВторая смена,500,900\n' | "$tool" import "$shop/zakaz.dat"
printf 'count,zakaz,tovar\n2,0,1\n' | "$tool" import "$shop/zakaz_tovar.dat"
cp "$shop/zakaz.dat" "$work/second.zakaz"
# What a close killed while building its archive leaves behind: a folder
# marked as the close's own. A folder of that name without the mark, or with
# files a close does not make, is the operator's and stays.
mkdir -p "$shop/archive/.close-Ab12Cd" "$shop/archive/.close-Us3rAa" "$shop/archive/.close-Us3rBb"
: > "$shop/archive/.close-Ab12Cd/.molvaran-close"
cp "$saved/tovar.dat" "$shop/archive/.close-Ab12Cd/"
cp "$saved/tovar.dat" "$shop/archive/.close-Us3rAa/"
: > "$shop/archive/.close-Us3rBb/.molvaran-close"
echo mine > "$shop/archive/.close-Us3rBb/notes.txt"
"$tool" close-day "$shop" > "$work/second.out" 2>&1 || fail "second close"
second="$(ls "$shop/archive" | grep -v -x -F "$name")"
[ "$second" = "$name-2" ] || fail "second close archived in '$second', want $name-2"
[ ! -e "$shop/archive/.close-Ab12Cd" ] || fail "the temporary archive of a close cut short is still there"
cmp -s "$saved/tovar.dat" "$shop/archive/.close-Us3rAa/tovar.dat" || fail "an unmarked folder was removed"
[ "$(cat "$shop/archive/.close-Us3rBb/notes.txt")" = mine ] || fail "a file a close does not make was removed"
[ ! -e "$shop/archive/$name-2/.molvaran-close" ] || fail "the archive kept the close's mark"
rm -r "$shop/archive/.close-Us3rAa" "$shop/archive/.close-Us3rBb"
cmp -s "$work/second.zakaz" "$shop/archive/$name-2/zakaz.dat" || fail "second archive: orders"
grep -q -x -F "1,1,500" "$shop/archive/$name-2/report.csv" || fail "second archive: report"

# Killed after the archive was in place, before the order files were
# emptied: the shop still holds exactly the newest archive's orders.
for t in zakaz zakaz_tovar; do cp "$shop/archive/$name-2/$t.dat" "$shop/$t.dat"; done
"$tool" close-day "$shop" --dry-run > "$work/cut.dry" 2>&1 || fail "dry run of a close cut short"
grep -q "are those of archive/$name-2, whose close was cut short" "$work/cut.dry" ||
  { fail "dry run of a close cut short: message"; cat "$work/cut.dry" >&2; }
[ -s "$shop/zakaz.dat" ] || fail "dry run of a close cut short emptied the orders"
"$tool" close-day "$shop" > "$work/cut.out" 2>&1 || fail "finishing a close cut short"
grep -q "^finished the close of .*/archive/$name-2" "$work/cut.out" ||
  { fail "finishing a close cut short: message"; cat "$work/cut.out" >&2; }
[ "$(ls "$shop/archive" | wc -l)" -eq 2 ] || fail "finishing a close cut short made an archive: $(ls "$shop/archive")"
for t in zakaz zakaz_tovar; do [ ! -s "$shop/$t.dat" ] || fail "finishing left $t.dat"; done
# One order more than the archive holds is a new shift, not a finished one.
for t in zakaz zakaz_tovar; do cp "$shop/archive/$name-2/$t.dat" "$shop/$t.dat"; done
printf 'count,zakaz,tovar\n2,0,1\n1,0,2\n' | "$tool" import "$shop/zakaz_tovar.dat"
"$tool" close-day "$shop" > /dev/null 2>&1 || fail "third close"
[ -d "$shop/archive/$name-3" ] || fail "changed orders were not archived anew: $(ls "$shop/archive")"

# --- the order desk's tables: the details go with the orders, the book stays ---
desk="$work/desk"
cp -r "$saved" "$desk"
orders="$(( $(stat -c %s "$desk/zakaz.dat") / 156 ))"
seq 1 "$orders" | awk 'BEGIN { print "address,note,klient" } { print "ул. Мира " $1 ",под. 2," ($1 % 2 ? 0 : -1) }' |
  "$tool" import "$desk/dostavka.dat" || fail "desk: import dostavka.dat"
printf 'phone,name,address,orders,last_date\n+7 985 234-23-21,Анна,ул. Мира 1,3,20261224\n' |
  "$tool" import "$desk/klient.dat" || fail "desk: import klient.dat"
cp "$desk/klient.dat" "$work/book.before"
cp "$desk/dostavka.dat" "$work/details.before"
"$tool" close-day "$desk" > "$work/desk.out" 2>&1 || { fail "desk: close-day"; cat "$work/desk.out" >&2; }
grep -q "; zakaz.dat, zakaz_tovar.dat and dostavka.dat emptied$" "$work/desk.out" ||
  fail "desk: close-day does not say the details were emptied"
[ ! -s "$desk/dostavka.dat" ] || fail "desk: close-day kept the details"
cmp -s "$desk/klient.dat" "$work/book.before" || fail "desk: close-day changed the customer book"
desk_archive="$(ls -d "$desk"/archive/*/ | head -n 1)"
cmp -s "$desk_archive/dostavka.dat" "$work/details.before" || fail "desk: the details are not archived"
cmp -s "$desk_archive/klient.dat" "$work/book.before" || fail "desk: the book is not archived"
"$tool" check "$desk" > "$work/desk.check" 2>&1 || { fail "desk: check after the close"; cat "$work/desk.check" >&2; }
# --- the shift: filed under the day it began, and its record goes ---
shift="$work/shift"
cp -r "$saved" "$shift"
printf '2025-03-04\n' > "$shift/.molvaran.shift"
"$tool" close-day "$shift" > "$work/shift.out" 2>&1 || fail "close of a recorded shift"
[ "$(ls "$shift/archive")" = "2025-03-04" ] || fail "recorded shift archived in $(ls "$shift/archive")"
grep -q -x 'Смена 2025-03-04' "$work/shift.out" || fail "recorded shift: report of another day"
[ ! -e "$shift/.molvaran.shift" ] || fail "the record of a closed shift is still there"
# A record of a day to come, or of anything but a day, counts as today's;
# a pipe in its place is not waited for.
for record in 9999-12-31 2025-02-30 1969-12-31 ' 2025-03-04' '2025-03-04 ' 2025-3-4 '' \
              "$(head -c 4096 /dev/zero | tr '\0' 7)" fifo directory; do
  rm -rf "$shift"
  cp -r "$saved" "$shift"
  case "$record" in
    fifo) mkfifo "$shift/.molvaran.shift" ;;
    directory) mkdir "$shift/.molvaran.shift" ;;
    *) printf '%s\n' "$record" > "$shift/.molvaran.shift" ;;
  esac
  timeout 20 "$tool" close-day "$shift" > /dev/null 2>&1 || fail "close with the record '${record:0:12}'"
  [ "$(ls "$shift/archive")" = "$name" ] ||
    fail "record '${record:0:12}': archived in $(ls "$shift/archive"), want today's $name"
done

# --- the command line ---
: > "$work/plain"
"$tool" close-day "$work/plain" > /dev/null 2>&1; [ $? -eq 2 ] || fail "close-day of a file: status, want 2"
"$tool" close-day "$work/nosuch" > /dev/null 2>&1; [ $? -eq 2 ] || fail "close-day of nothing: status, want 2"
"$tool" close-day --bogus "$shop" > /dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option: status, want 2"
"$tool" close-day "$shop" "$shop" > /dev/null 2>&1; [ $? -eq 2 ] || fail "two directories: status, want 2"
# Read whole first: grep -q would stop reading at its match, and the tool
# writing the rest of the usage would die of SIGPIPE under pipefail.
usage="$("$tool" help 2>&1)"
grep -q 'close-day \[DIR\] \[--dry-run\]' <<< "$usage" || fail "usage does not name close-day"
# DIR defaults to the current directory.
cwd="$work/cwd"
cp -r "$saved" "$cwd"
(cd "$cwd" && "$tool" close-day > /dev/null 2>&1) || fail "close-day in the current directory"
[ -d "$cwd/archive" ] && [ ! -s "$cwd/zakaz.dat" ] || fail "close-day without DIR closed nothing"

finish

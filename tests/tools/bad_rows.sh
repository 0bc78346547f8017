#!/usr/bin/env bash
# Rows that do not fit their table are refused with their line and column,
# and the file being imported stays as it was, byte for byte.
#   bad_rows.sh MOLVARAN_DATA
tool="$1"
. "$(dirname "$0")/lib.sh"

long64="$(printf 'я%.0s' $(seq 64))"

# table | CSV text (printf format) | expected start of the complaint
cases=(
  "mashine|name,delivery_time\nA,1\nB,2,3\n|line 3, column 3: the row has 3 column(s), the header names 2"
  "mashine|name,delivery_time\nA,1\nB\n|line 3, column 2 (delivery_time): the row has 1 column(s), the header names 2"
  "tovar|type\n1\n128\n|line 3, column 1 (type): 128 is out of range for int8 (-128..127)"
  "tovar|short_name,type\nx,-129\n|line 2, column 2 (type): -129 is out of range for int8"
  "product|price\n2147483648\n|line 2, column 1 (price): 2147483648 is out of range for int32"
  "product|price\n-2147483649\n|line 2, column 1 (price): -2147483649 is out of range for int32"
  "zakaz|price\n4294967296\n|line 2, column 1 (price): 4294967296 is out of range for uint32 (0..4294967295)"
  "zakaz|price\n-1\n|line 2, column 1 (price): -1 is out of range for uint32"
  "zakaz|delivery_at\n99999999999999999999999\n|line 2, column 1 (delivery_at): 99999999999999999999999 is out of range for int32"
  "mashine|delivery_time\n\n|line 2, column 1 (delivery_time): empty cell"
  "mashine|delivery_time\n+5\n|line 2, column 1 (delivery_time): \"+5\" is not a whole number"
  "mashine|delivery_time\n 5\n|line 2, column 1 (delivery_time): \" 5\" is not a whole number"
  "mashine|delivery_time\n-\n|line 2, column 1 (delivery_time): \"-\" is not a whole number"
  "mashine|name\nГазель12\n|line 2, column 1 (name): the text is 8 characters long; the field holds at most 7"
  "pizzeria|contact,name\n,$long64\n|line 2, column 2 (name): the text is 64 characters long; the field holds at most 63"
  "zakaz_tovar|item.short_name\nМаргарита12\n|line 2, column 1 (item.short_name): the text is 11 characters long"
  "pizzeria|name\nПицца 😀\n|line 2, column 1 (name): \"😀\" has no Windows-1251 character"
  "pizzeria|name\nAB\xff\n|line 2, column 1 (name): byte 0xFF (byte 3 of the cell) is not UTF-8"
  "pizzeria|name\n\"A\0B\"\n|line 2, column 1 (name): the text holds a zero byte"
  "pizzeria|name,nmae\n|line 1, column 2: \"nmae\" is no field of pizzeria"
  "zakaz_tovar|item.type,type\n|line 1, column 2: \"type\" is no field of zakaz_tovar"
  "pizzeria|name,contact,name\n|line 1, column 3: field \"name\" is named again (first in column 1)"
  "pizzeria|name,contact\nA,B\"C\n|line 2, column 2 (contact): a quote inside a field that does not start with one"
  "pizzeria|name,contact\n\"A\"B,C\n|line 2, column 1 (name): text after the closing quote"
  "pizzeria|name,contact\nA,\"B\n\nC\n|line 2, column 2 (contact): the quoted field is never closed"
  "pizzeria|name,contact\n\"two\nlines\",x\"\n|line 3, column 2 (contact): a quote inside a field"
  "pizzeria|name\nA\rB\n|line 2, column 1 (name): a carriage return not followed by a line feed"
  "pizzeria||line 1: no header row"
)

for case in "${cases[@]}"; do
  IFS='|' read -r table csv want <<< "$case"
  file="$work/$table.dat"
  # An existing file: a record of zero bytes and one of 0x5a, nothing that
  # import could have written.
  { head -c 16 /dev/zero; head -c 16 /dev/zero | tr '\0' 'Z'; } > "$file"
  cp "$file" "$work/before"
  printf "$csv" | "$tool" import "$file" > "$work/out" 2> "$work/err"
  status=$?
  first="$(head -n 1 "$work/err")"
  if [ "$status" -eq 0 ]; then
    fail "accepted: $case"
  elif [ "${first#"$want"}" = "$first" ]; then
    fail "$case"$'\n'"  said: $first"
  fi
  cmp -s "$work/before" "$file" || fail "file changed: $case"
  ls -A "$work" | grep -q '\.tmp-' && fail "temporary file left: $case"
  rm -f "$file"
done

# Nothing is created when the file did not exist.
printf 'type\n999\n' | "$tool" import "$work/tovar.dat" 2> /dev/null && fail "accepted 999 as int8"
[ ! -e "$work/tovar.dat" ] || fail "a refused import created tovar.dat"

# Every faulty row is listed, not only the first.
printf 'name,delivery_time\nA,x\nB,1\nC,y\n' | "$tool" import "$work/mashine.dat" 2> "$work/err"
grep -q '^line 2, column 2' "$work/err" && grep -q '^line 4, column 2' "$work/err" ||
  fail "not every faulty row listed"

# File names the tool does not know need --table; unknown tables are refused.
printf 'name\n' | "$tool" import "$work/x.bin" 2> /dev/null; [ $? -eq 2 ] || fail "x.bin without --table"
printf 'name\n' | "$tool" import --table nosuch "$work/x.bin" 2> /dev/null; [ $? -eq 2 ] || fail "--table nosuch"
[ ! -e "$work/x.bin" ] || fail "x.bin created"

finish

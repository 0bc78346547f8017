#!/usr/bin/env bash
# Export and import of every table of the sample shop give back the same
# bytes, and the shop's CSV files are exactly what export writes.
#   roundtrip.sh MOLVARAN_DATA EXAMPLES_DIR
tool="$1"
examples="$2"
. "$(dirname "$0")/lib.sh"

bash "$examples/make-shop.sh" "$tool" "$work/shop" || { fail "make-shop.sh"; finish; }

for csv in "$examples"/shop/*.csv; do
  table="$(basename "$csv" .csv)"
  dat="$work/shop/$table.dat"
  [ -s "$dat" ] || fail "$table.dat is empty"
  "$tool" export "$dat" > "$work/$table.out" || fail "export $table"
  cmp -s "$csv" "$work/$table.out" || fail "export of $table.dat differs from $table.csv"
  # Under another name, with the table named on the command line.
  "$tool" import --table "$table" "$work/$table.copy" < "$work/$table.out" || fail "import $table"
  cmp -s "$dat" "$work/$table.copy" || fail "$table: export then import changed bytes"
done

# Record sizes: 12 goods, 3 pizzerias, 5 vehicles, 13 products, 15 orders.
for want in tovar:1296 pizzeria:408 mashine:80 product:988 zakaz:2340; do
  size="$(stat -c %s "$work/shop/${want%%:*}.dat")"
  [ "$size" = "${want#*:}" ] || fail "${want%%:*}.dat is $size bytes, want ${want#*:}"
done

# Bytes after a text terminator carry nothing: they come back as zeros, and
# everything else comes back unchanged. A vehicle "AB", 0, junk, 30, -1.
printf 'AB\0\x77\x66\x55\x44\x33\x1e\0\0\0\xff\xff\xff\xff' > "$work/junk.dat"
printf 'AB\0\0\0\0\0\0\x1e\0\0\0\xff\xff\xff\xff' > "$work/clean.dat"
"$tool" export --table mashine "$work/junk.dat" > "$work/junk.csv" || fail "export junk"
"$tool" import --table mashine "$work/back.dat" < "$work/junk.csv" || fail "import junk"
cmp -s "$work/clean.dat" "$work/back.dat" || fail "junk after terminator not zeroed"

# Texts that need quoting, and every edge of every number type.
cat > "$work/edge.csv" <<'CSV'
type,name,short_name,price,pizzeria,time,products.0,products.1,products.2,products.3,products.4
-128,"Пицца ""Шеф"", большая",  ,2147483647,-2147483648,0,-1,-1,-1,-1,-1
127,"две
строки", x ,0,0,0,0,0,0,0,0
0,,,0,0,0,0,0,0,0,0
CSV
"$tool" import "$work/tovar.dat" < "$work/edge.csv" || fail "import edge.csv"
"$tool" export "$work/tovar.dat" > "$work/edge.out" || fail "export edge"
# Blanks at either end are quoted on export.
sed -e 's/,  ,/,"  ",/' -e 's/, x ,/," x ",/' "$work/edge.csv" > "$work/edge.want"
cmp -s "$work/edge.want" "$work/edge.out" || { fail "edge export differs"; diff "$work/edge.want" "$work/edge.out" >&2; }
printf 'customer,price\n,4294967295\n,0\n' | "$tool" import "$work/zakaz.dat" || fail "uint32 max"
[ "$("$tool" export "$work/zakaz.dat" | cut -d, -f7 | tr '\n' ' ')" = "price 4294967295 0 " ] ||
  fail "uint32 price not exported unsigned"

# A header alone makes an empty file; an empty file exports as a header alone.
printf 'name,short_name,contact\n' | "$tool" import "$work/pizzeria.dat" || fail "header only"
[ -f "$work/pizzeria.dat" ] && [ ! -s "$work/pizzeria.dat" ] || fail "header only: not an empty file"
[ "$("$tool" export "$work/pizzeria.dat")" = "name,short_name,contact" ] || fail "empty export"

# A trailing partial record is left out of the export.
{ cat "$work/clean.dat"; printf 'xyz'; } > "$work/partial.dat"
[ "$("$tool" export --table mashine "$work/partial.dat" | wc -l)" = 2 ] || fail "partial record exported"

# Texts that could not come back through import are refused, naming the
# record and the field, and nothing reaches standard output.
printf 'AB\0\0\0\0\0\0\x1e\0\0\0\0\0\0\0A\x98B\0\0\0\0\0\x1e\0\0\0\0\0\0\0' > "$work/odd.dat"
printf 'ABCDEFGH\x1e\0\0\0\0\0\0\0' > "$work/full.dat"
for case in "odd.dat:record 1, field name:0x98" "full.dat:record 0, field name:no terminating zero"; do
  IFS=: read -r file where why <<< "$case"
  "$tool" export --table mashine "$work/$file" > "$work/out" 2> "$work/err"
  [ $? -ne 0 ] || fail "export of $file succeeded"
  [ ! -s "$work/out" ] || fail "export of $file wrote output"
  grep -q "$where" "$work/err" && grep -q "$why" "$work/err" || { fail "export of $file: message"; cat "$work/err" >&2; }
done

finish

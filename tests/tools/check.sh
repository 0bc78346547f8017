#!/usr/bin/env bash
# molvaran-data check: silent on the sample shop; lists dangling references,
# partial records and missing files, one line each, and then exits 1.
#   check.sh MOLVARAN_DATA EXAMPLES_DIR
tool="$1"
examples="$2"
. "$(dirname "$0")/lib.sh"

shop="$work/shop"
bash "$examples/make-shop.sh" "$tool" "$shop" || { fail "make-shop.sh"; finish; }
"$tool" check "$shop" > "$work/out" 2>&1 || { fail "check fails on the sample shop"; cat "$work/out" >&2; }

# expect_findings DIR LINE...: check lists exactly these lines and exits 1.
expect_findings() {
  local dir="$1"; shift
  "$tool" check "$dir" > "$work/out" 2> /dev/null
  local status=$?
  [ "$status" -eq 1 ] || fail "check $dir: exit $status, want 1"
  printf '%s\n' "$@" > "$work/want"
  diff -u "$work/want" "$work/out" >&2 || fail "check $dir: findings differ"
}

# A dangling order line: order 15 is gone (the shop has orders 0..14), and
# a trailing partial record in the vehicles file.
bad="$work/bad"
cp -r "$shop" "$bad"
printf 'item.type,count,zakaz,tovar\n1,1,15,0\n1,2,14,12\n' | "$tool" import "$bad/zakaz_tovar.dat"
printf 'xyz' >> "$bad/mashine.dat"
expect_findings "$bad" \
  "mashine.dat: 83 bytes: 5 whole 16-byte records and a partial record of 3 bytes at the end" \
  "zakaz_tovar.dat: record 0, field zakaz: 15 names no record of zakaz.dat (15 records, positions from 0)" \
  "zakaz_tovar.dat: record 1, field tovar: 12 names no record of tovar.dat (12 records, positions from 0)"

# The other references, at both ends of their ranges. An order's pizzeria of
# -1 means none and is not listed; a goods or product pizzeria of 0 likewise.
refs="$work/refs"
cp -r "$shop" "$refs"
printf 'pizzeria,mashine\n-1,0\n3,4\n-2,5\n2,-1\n' | "$tool" import "$refs/zakaz.dat"
printf 'zakaz,tovar\n0,0\n' | "$tool" import "$refs/zakaz_tovar.dat"
printf 'pizzeria,products.0,products.1,products.2,products.3,products.4\n0,-1,-1,-1,-1,-1\n3,3,-1,-1,-1,-1\n4,4,-2,-1,-1,0\n-1,-1,-1,-1,-1,-1\n' |
  "$tool" import "$refs/tovar.dat"
printf 'pizzeria\n0\n1\n3\n4\n' | "$tool" import "$refs/product.dat"
n="names no record of"
expect_findings "$refs" \
  "tovar.dat: record 2, field pizzeria: 4 $n pizzeria.dat (3 records, numbered from 1; 0 for none)" \
  "tovar.dat: record 2, field products.0: 4 $n product.dat (4 records, positions from 0; -1 for none)" \
  "tovar.dat: record 2, field products.1: -2 $n product.dat (4 records, positions from 0; -1 for none)" \
  "tovar.dat: record 3, field pizzeria: -1 $n pizzeria.dat (3 records, numbered from 1; 0 for none)" \
  "zakaz.dat: record 1, field pizzeria: 3 $n pizzeria.dat (3 records, positions from 0; -1 for none)" \
  "zakaz.dat: record 2, field pizzeria: -2 $n pizzeria.dat (3 records, positions from 0; -1 for none)" \
  "zakaz.dat: record 2, field mashine: 5 $n mashine.dat (5 records, positions from 0)" \
  "zakaz.dat: record 3, field mashine: -1 $n mashine.dat (5 records, positions from 0)" \
  "product.dat: record 3, field pizzeria: 4 $n pizzeria.dat (3 records, numbered from 1; 0 for none)"

# A missing file is listed, and the references into it then name nothing.
gone="$work/gone"
cp -r "$shop" "$gone"
rm "$gone/mashine.dat"
"$tool" check "$gone" > "$work/out" 2> /dev/null; status=$?
[ "$status" -eq 1 ] || fail "missing mashine.dat: exit $status"
grep -q '^mashine.dat: missing' "$work/out" || fail "missing mashine.dat not listed"
[ "$(grep -c '^zakaz.dat: record .*, field mashine:' "$work/out")" = 15 ] ||
  fail "orders of a missing vehicles file not listed"

# The order desk's tables. Without their files (a shop from before the desk)
# nothing is listed: that is the sample shop above. With them, the details
# must be one per order, and the book's references must name records.
desk="$work/desk"
cp -r "$shop" "$desk"
printf 'address,klient\nул. Мира 1,0\n,-1\nул. Мира 2,2\n' | "$tool" import "$desk/dostavka.dat"
printf 'phone,name,orders,last_pizzeria,last_tovars.0,last_counts.0,last_tovars.1\n+7 985 234-23-21,Анна,2,0,3,1,12\n12345,Иван,1,3,-1,0,-2\n' |
  "$tool" import "$desk/klient.dat"
printf 'xy' >> "$desk/klient.dat"
expect_findings "$desk" \
  "klient.dat: 1002 bytes: 2 whole 500-byte records and a partial record of 2 bytes at the end" \
  "dostavka.dat: 3 records for the 15 of zakaz.dat; records 3 to 14 of zakaz.dat have none and are read as empty" \
  "klient.dat: record 0, field last_tovars.1: 12 $n tovar.dat (12 records, positions from 0; -1 for none)" \
  "klient.dat: record 1, field last_pizzeria: 3 $n pizzeria.dat (3 records, positions from 0; -1 for none)" \
  "klient.dat: record 1, field last_tovars.1: -2 $n tovar.dat (12 records, positions from 0; -1 for none)" \
  "dostavka.dat: record 2, field klient: 2 $n klient.dat (2 records, positions from 0; -1 for none)"
# Longer than the orders: the extra records are named.
seq 0 16 | awk 'BEGIN { print "klient" } { print -1 }' | "$tool" import "$desk/dostavka.dat"
rm "$desk/klient.dat"
expect_findings "$desk" \
  "dostavka.dat: 17 records for the 15 of zakaz.dat; records 15 to 16 belong to none and go at the next save"
# Export and import give the same files back.
printf 'phone,name,address,note,orders,last_date,last_pizzeria,last_tovars.0,last_counts.0\n8(985)2342321,Анна,"ул. Мира, 1",код 12,5,20261224,0,1,2\n' |
  "$tool" import "$desk/klient.dat"
for f in klient.dat dostavka.dat; do
  "$tool" export "$desk/$f" > "$work/$f.csv" || fail "export $f"
  "$tool" import "$work/again.$f" --table "${f%.dat}" < "$work/$f.csv" || fail "import $f"
  cmp -s "$desk/$f" "$work/again.$f" || fail "$f does not come back the same through CSV"
done
grep -q '^8(985)2342321,Анна,"ул. Мира, 1",код 12,5,20261224,0,1,\(0,\)\{24\}2,' "$work/klient.dat.csv" ||
  fail "klient.dat export: $(sed -n 2p "$work/klient.dat.csv")"

"$tool" check "$work/nosuch" 2> /dev/null; [ $? -eq 2 ] || fail "check of a missing directory"

# files: the six data files the scripts make and copy, in the program's order,
# each one a table that export knows by its name.
printf '%s\n' tovar.dat pizzeria.dat mashine.dat zakaz.dat product.dat zakaz_tovar.dat > "$work/want"
"$tool" files > "$work/out" || fail "files: exit $?"
diff -u "$work/want" "$work/out" >&2 || fail "files: the list differs"
while read -r name; do
  "$tool" export "$shop/$name" > /dev/null || fail "files names $name, which export does not take"
done < "$work/out"
"$tool" files extra 2> /dev/null; [ $? -eq 2 ] || fail "files with an argument"

finish

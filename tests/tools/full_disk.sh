#!/usr/bin/env bash
# A delete on a nearly full disk (a small tmpfs): its save can write only
# part of the new files, so it replaces none of them and says so, and the
# tables stay in memory. Once there is room again the next save writes the
# whole generation.
#   full_disk.sh MOLVARAN_SCRIPT MOLVARAN_DATA
script="$1"
tool="$2"
. "$(dirname "$0")/lib.sh"
export QT_QPA_PLATFORM=offscreen

disk="$work/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o size=256k tmpfs "$disk" 2> /dev/null; then
  echo "skipped: no tmpfs can be mounted here"
  exit 77
fi
trap 'umount "$disk" 2> /dev/null; rm -rf "$work"' EXIT
shop="$disk/shop"
mkdir "$shop"

# 200 orders of three lines each (about 100 KB), each line naming its order.
printf 'name,delivery_time\nГазель,30\n' | "$tool" import "$shop/mashine.dat"
printf 'name,short_name,contact\nРома,Рома,ул. Мира 1\n' | "$tool" import "$shop/pizzeria.dat"
printf 'type,name,short_name,price,pizzeria,products.0,products.1,products.2,products.3,products.4\n1,Маргарита,Марг,350,1,-1,-1,-1,-1,-1\n' | "$tool" import "$shop/tovar.dat"
awk 'BEGIN { print "customer,pizzeria,mashine,delivery_at"; for (i = 0; i < 200; i++) print "c" i ",0,0," 600 + i }' |
  "$tool" import "$shop/zakaz.dat"
awk 'BEGIN { print "count,zakaz,tovar"; for (i = 0; i < 600; i++) print i % 3 + 1 "," int(i / 3) ",0" }' |
  "$tool" import "$shop/zakaz_tovar.dat"
: > "$shop/product.dat"
# The rest of the disk but about 40 KB is taken.
free_kb=$(df -k --output=avail "$disk" | tail -1)
dd if=/dev/zero of="$disk/filler" bs=1k count=$((free_kb - 40)) 2> /dev/null
sums() { (cd "$shop" && sha256sum tovar.dat pizzeria.dat mashine.dat zakaz.dat product.dat zakaz_tovar.dat); }
before="$(sums)"

# Delete the first order; the run then waits (lines that do nothing) while
# the test frees the disk, and saves again.
{
  echo 'click mainF.zakazRB'
  echo 'click mainF.SG 1 1'
  echo 'click mainF.deleteB'
  echo 'print mainF.deleteB'
  yes 'clock 12:00' | head -n 1000000
  echo 'click mainF.saveB'
  echo 'print mainF.saveB'
} > "$work/script"
(cd "$shop" && exec "$script" "$work/script") > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 1 400); do grep -q '^mainF.deleteB' "$work/out" && break; sleep 0.025; done
grep -q '^mainF.deleteB' "$work/out" || fail "the delete never ended"
after_delete="$(sums)"
temps_after_delete="$(ls -A "$shop" | grep -c '\.tmp-')"
rm -f "$disk/filler"
wait "$pid"
status=$?

[ "$status" -eq 0 ] || { fail "status $status"; cat "$work/err" >&2; }
want='message: ошибка записи zakaz.dat (нет места на диске), файл на диске не изменён
message: ошибка записи zakaz_tovar.dat (нет места на диске), файл на диске не изменён
message: сохранение не выполнено: ни один файл на диске не заменён, все изменения остались в памяти до следующего сохранения
mainF.deleteB enabled
mainF.saveB enabled'
[ "$(cat "$work/out")" = "$want" ] || { fail "messages"; diff <(echo "$want") "$work/out" >&2; }
[ "$after_delete" = "$before" ] || fail "the failed save replaced a file"
[ "$temps_after_delete" -eq 0 ] || fail "the failed save left temporary files"

# The next save wrote the whole generation: order 0 and its lines are gone
# and every remaining line names its own order, one position down.
[ "$(stat -c %s "$shop/zakaz.dat")" -eq $((199 * 156)) ] || fail "zakaz.dat is not the new generation"
[ "$(stat -c %s "$shop/zakaz_tovar.dat")" -eq $((597 * 120)) ] || fail "zakaz_tovar.dat is not the new generation"
bad="$("$tool" export "$shop/zakaz_tovar.dat" | awk -F, 'NR > 1 && $(NF - 1) != int((NR - 2) / 3) { n++ } END { print n + 0 }')"
[ "$bad" -eq 0 ] || fail "$bad lines name another order"
"$tool" check "$shop" > "$work/check" || { fail "check found something"; cat "$work/check" >&2; }
[ -z "$(ls -A "$shop" | grep '\.tmp-')" ] || fail "temporary files left"
[ ! -s "$shop/.molvaran.journal" ] || fail "the journal was left with a record"

finish

#!/usr/bin/env bash
# close-day on a shop of 10^6 orders and 3*10^6 order lines, against copying
# the six data files with cp and syncing them, measured with hyperfine in
# the same run. The close should take at most 3 times as long; the script
# prints the ratio and exits 1 when it is above that.
#
#   bench/close_day.sh MOLVARAN_DATA [WORK_DIR]
#
# WORK_DIR (default: a new folder under ${TMPDIR:-/tmp}) needs about 2 GB:
# the generated shop, the copy each run works on, and its archive. The
# shop is made once and kept there (WORK_DIR/master) for later runs.
# Before every run of either command the shop is put back and everything
# written is synced, so that neither pays for the other's writes.
#   ORDERS=... LINES_PER_ORDER=... RUNS=... change the size and the runs.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 MOLVARAN_DATA [WORK_DIR]" >&2
  exit 2
fi
tool="$(realpath "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/close-day-bench.XXXXXX")}"
orders="${ORDERS:-1000000}"
per_order="${LINES_PER_ORDER:-3}"
runs="${RUNS:-5}"
command -v hyperfine > /dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 2; }
mkdir -p "$work"
master="$work/master"
shop="$work/shop"

# The shop: the sample's goods, pizzerias, vehicles and products, and
# generated orders whose references are mostly good; one in four names a
# pizzeria past the table, one in six no vehicle, one line in thirteen goods
# that are gone, and a few lines have a count of -1 or 0, as a long-used
# shop has them.
if [ ! -s "$master/zakaz_tovar.dat" ] ||
   [ "$(stat -c %s "$master/zakaz.dat")" -ne $((orders * 156)) ] ||
   [ "$(stat -c %s "$master/zakaz_tovar.dat")" -ne $((orders * per_order * 120)) ]; then
  echo "making a shop of $orders orders and $((orders * per_order)) order lines in $master"
  rm -rf "$master"
  bash "$root/examples/make-shop.sh" "$tool" "$master"
  awk -v n="$orders" 'BEGIN {
    srand(1)
    print "customer,pizzeria,prev_index,mashine,phone,price,delivery_at"
    for (i = 0; i < n; i++)
      printf "Клиент %d,%d,%d,%d,+7 900 %07d,%d,%d\n", i, int(rand() * 4), i - 1,
             int(rand() * 6), i, int(rand() * 5000), 600 + int(rand() * 900)
  }' | "$tool" import "$master/zakaz.dat"
  awk -v n="$orders" -v k="$per_order" 'BEGIN {
    srand(2)
    print "item.type,count,zakaz,tovar"
    for (i = 0; i < n; i++)
      for (j = 0; j < k; j++)
        printf "1,%d,%d,%d\n", int(rand() * 4) - (rand() < 0.02), i, int(rand() * 13)
  }' | "$tool" import "$master/zakaz_tovar.dat"
fi
du -sh "$master"

restore="rm -rf '$shop' && cp -r '$master' '$shop' && sync"
copy="$shop/copy"
hyperfine --runs "$runs" --export-json "$work/close_day.json" \
  --prepare "$restore" \
  -n "cp + sync" "mkdir '$copy' && cp '$shop'/*.dat '$copy'/ && sync '$copy'/*.dat '$copy'" \
  -n "close-day" "'$tool' close-day '$shop' > /dev/null"

python3 - "$work/close_day.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
cp, close = results["cp + sync"]["mean"], results["close-day"]["mean"]
ratio = close / cp
print(f"close-day {close:.3f} s, cp + sync {cp:.3f} s: ratio {ratio:.2f} (at most 3)")
sys.exit(0 if ratio <= 3 else 1)
PY

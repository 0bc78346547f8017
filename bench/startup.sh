#!/usr/bin/env bash
# Start-up and memory at scale, as whole processes: molvaran-script running
# one line that clicks the selected orders radio button (start-up to the
# filled orders view), on an empty shop and on shops of 10^5 and 10^6 orders
# with three order lines each, each shop with a customer book of 10^5
# customers and delivery details for every order (CUSTOMERS=N for another
# book, 0 for none); for memory also a start that then presses
# "загрузить" with the orders view shown.
#
#   bench/startup.sh [BUILD_DIR] [SIZES...]     default: build, 100000 1000000
#
# Targets, each printed with its ratio:
#   time    start-up at most 3 x (empty start + cat of the same files to /dev/null)
#   memory  peak memory at most the empty start's peak + 1.3 x the data's bytes,
#           for the start and for the start with the load
# Time comes from hyperfine (medians), peak memory from /usr/bin/time -v.
# Exit status 1 when a target is missed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
script_tool="$build/tools/script/molvaran-script"
make_shop="$build/bench/make_shop"
for tool in "$script_tool" "$make_shop" hyperfine /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "startup.sh: $tool is missing" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d "${TMPDIR:-/tmp}/molvaran-startup-XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo 'click mainF.zakazRB' > "$work/one.script"
printf 'click mainF.zakazRB\nclick mainF.loadB\n' > "$work/load.script"
mkdir "$work/empty"
for f in tovar pizzeria mashine zakaz product zakaz_tovar; do : > "$work/empty/$f.dat"; done

# median_ms DIR COMMAND: hyperfine's median of COMMAND run in DIR, in ms.
median_ms() {
  local dir="$1"
  shift
  (cd "$dir" && hyperfine -N --warmup 2 --runs 10 --export-json "$work/h.json" "$*" > /dev/null)
  awk -F: '/"median"/ { gsub(/[ ,]/, "", $2); printf "%.1f", $2 * 1000; exit }' "$work/h.json"
}

# peak_mb DIR [SCRIPT]: the largest resident set of one start, in MB.
peak_mb() {
  (cd "$1" && /usr/bin/time -v "$script_tool" "${2:-$work/one.script}" 2>&1 > /dev/null) |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }'
}

empty_ms="$(median_ms "$work/empty" "$script_tool $work/one.script")"
empty_mb="$(peak_mb "$work/empty")"
printf '%-10s %10s %10s %10s %12s %10s %10s %12s %10s %12s\n' data start_ms cat_ms ratio "(target 3)" peak_MB data_MB "ratio" load_MB "ratio"
printf '%-10s %10s %10s %10s %12s %10s %10s %12s %10s %12s\n' empty "$empty_ms" - - - "$empty_mb" 0 - - -

missed=0
for n in "${sizes[@]}"; do
  dir="$work/shop-$n"
  "$make_shop" "$dir" "$n" "${CUSTOMERS:-100000}"
  data_bytes="$(cat "$dir"/*.dat | wc -c)"
  start_ms="$(median_ms "$dir" "$script_tool $work/one.script")"
  cat_ms="$(median_ms "$dir" "sh -c 'cat *.dat > /dev/null'")"
  mb="$(peak_mb "$dir")"
  load_mb="$(peak_mb "$dir" "$work/load.script")"
  read -r time_ratio mem_ratio load_ratio time_ok mem_ok load_ok < <(awk -v s="$start_ms" \
    -v e="$empty_ms" -v c="$cat_ms" -v m="$mb" -v l="$load_mb" -v em="$empty_mb" -v d="$data_bytes" 'BEGIN {
      tr = s / (e + c); dm = d / 1048576; mr = (m - em) / dm; lr = (l - em) / dm
      printf "%.2f %.2f %.2f %d %d %d\n", tr, mr, lr, tr <= 3, mr <= 1.3, lr <= 1.3 }')
  printf '%-10s %10s %10s %10s %12s %10s %10.1f %12s %10s %12s\n' "$n" "$start_ms" "$cat_ms" "$time_ratio" \
    "$([ "$time_ok" = 1 ] && echo ok || echo MISSED)" "$mb" "$(awk -v d="$data_bytes" 'BEGIN { print d / 1048576 }')" \
    "$mem_ratio $([ "$mem_ok" = 1 ] && echo ok || echo MISSED)" "$load_mb" \
    "$load_ratio $([ "$load_ok" = 1 ] && echo ok || echo MISSED)"
  [ "$time_ok" = 1 ] && [ "$mem_ok" = 1 ] && [ "$load_ok" = 1 ] || missed=1
  rm -rf "$dir"
done
echo "time ratio: start / (empty start + cat); memory ratio: (peak - empty peak) / data MB, target 1.3"
exit "$missed"

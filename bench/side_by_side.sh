#!/usr/bin/env bash
# Two builds of the program side by side on the same shops: this tree and
# another source tree of it (an earlier commit, checked out with git
# worktree add), both built Release, their runs taken alternately in the same
# minutes, round after round.
#
#   bench/side_by_side.sh OTHER_SOURCE [ROUNDS] [SIZES...]   default: 3 rounds, 100000 1000000
#
# Each tree is built in its build-side/ (Release, no tests); the other tree
# gets this tree's bench/bench_actions.cpp. The shops come from this tree's
# make_shop: ORDERS orders of three lines, the six tables only, so that both
# builds read and write the same files. For each size and tree, per round:
#
#   bench_actions        find, delete (save included) and save_all, each alone,
#                        "загрузить" with the orders view shown, an accepted
#                        order's durable write beside a bare 4 KiB fdatasync
#   start with refill    molvaran-script clicking the selected orders radio
#                        button (hyperfine), against the floor: the empty
#                        start + cat of the shop's files
#   peak through a load  molvaran-script clicking it, then "загрузить"
#                        (/usr/bin/time -v), against the empty start's peak
#
# Prints a markdown table: medians over every run of every round, with the
# lowest and highest run, "before" the other tree, "after" this one; the
# ratios of medians, and of the lowest runs, which a shared disk's stalls
# touch least.
# SAMPLES_OUT=FILE keeps the single runs; SAMPLES_IN=FILE tables such a file
# again without running anything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
other="$(cd "${1:?usage: side_by_side.sh OTHER_SOURCE [ROUNDS] [SIZES...]}" && pwd)"
rounds="${2:-3}"
shift 2 || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
for tool in hyperfine /usr/bin/time cmake; do
  command -v "$tool" > /dev/null || { echo "side_by_side.sh: $tool is missing" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen

cp "$root/bench/bench_actions.cpp" "$other/bench/bench_actions.cpp"
for src in "$other" "$root"; do
  [ -n "${SAMPLES_IN:-}" ] && [ -x "$src/build-side/bench/make_shop" ] && continue
  cmake -S "$src" -B "$src/build-side" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DMOLVARAN_BENCH=ON -DMOLVARAN_WERROR=OFF > /dev/null
  cmake --build "$src/build-side" -j 8 --target bench_actions molvaran-script make_shop > /dev/null
done

work="$(mktemp -d "${TMPDIR:-/tmp}/molvaran-side-XXXXXX")"
trap 'rm -rf "$work"' EXIT
samples="$work/samples"
: > "$samples"
echo 'click mainF.zakazRB' > "$work/one.script"
printf 'click mainF.zakazRB\nclick mainF.loadB\n' > "$work/load.script"
mkdir "$work/empty"
for f in tovar pizzeria mashine zakaz product zakaz_tovar; do : > "$work/empty/$f.dat"; done
for n in "${sizes[@]}"; do "$root/build-side/bench/make_shop" "$work/shop-$n" "$n"; done

# record TREE SIZE WHAT MS: one sample.
record() { echo "$1 $2 $3 $4" >> "$samples"; }

# runs_ms DIR COMMAND...: hyperfine's single runs of COMMAND in DIR, in ms.
runs_ms() {
  local dir="$1"
  shift
  (cd "$dir" && hyperfine -N --warmup 1 --runs 5 --export-json "$work/h.json" "$*" > /dev/null)
  tr -d ' \n' < "$work/h.json" | sed 's/.*"times":\[\([^]]*\)\].*/\1/' | tr ',' '\n' |
    awk '{ printf "%.1f\n", $1 * 1000 }'
}

peak_mb() {
  (cd "$1" && /usr/bin/time -v "$2" "$3" 2>&1 > /dev/null) |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }'
}

# SAMPLES_IN=FILE tables the samples of an earlier run (its SAMPLES_OUT).
[ -n "${SAMPLES_IN:-}" ] && { cp "$SAMPLES_IN" "$samples"; rounds=0; }
for round in $(seq "$rounds"); do
  # Alternately first and second in each round.
  if [ $((round % 2)) = 1 ]; then order=(before after); else order=(after before); fi
  for tree in "${order[@]}"; do
    build="$other/build-side"
    [ "$tree" = after ] && build="$root/build-side"
    script_tool="$build/tools/script/molvaran-script"
    for ms in $(runs_ms "$work/empty" "$script_tool $work/one.script"); do
      record "$tree" 0 start "$ms"
    done
    record "$tree" 0 peak "$(peak_mb "$work/empty" "$script_tool" "$work/load.script")"
    for n in "${sizes[@]}"; do
      echo "round $round, $tree, $n orders" >&2
      ACTIONS_SHOP="$work/shop-$n" "$build/bench/bench_actions" 2> /dev/null |
        awk -v t="$tree" -v n="$n" '/^SAMPLE / { print t, n, $2, $3 }' >> "$samples"
      for ms in $(runs_ms "$work/shop-$n" "$script_tool $work/one.script"); do
        record "$tree" "$n" start "$ms"
      done
      for ms in $(runs_ms "$work/shop-$n" "sh -c 'cat *.dat > /dev/null'"); do
        record "$tree" "$n" cat "$ms"
      done
      record "$tree" "$n" peak "$(peak_mb "$work/shop-$n" "$script_tool" "$work/load.script")"
    done
  done
done
cp "$samples" "${SAMPLES_OUT:-/dev/null}" 2> /dev/null || true

data_mb() { cat "$work/shop-$1"/*.dat | wc -c | awk '{ printf "%.1f", $1 / 1048576 }'; }

# stat TREE SIZE WHAT: "median (lowest–highest)", and the median alone in $median.
stat() {
  awk -v t="$1" -v n="$2" -v w="$3" '$1 == t && $2 == n && $3 == w { print $4 }' "$samples" |
    sort -g | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "-"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.1f (%.1f–%.1f)\n", m, v[1], v[NR] }'
}
# value TREE SIZE WHAT low|median: the lowest or the median run, unrounded.
value() {
  awk -v t="$1" -v n="$2" -v w="$3" '$1 == t && $2 == n && $3 == w { print $4 }' "$samples" |
    sort -g | awk -v which="$4" '{ v[NR] = $1 } END {
      if (NR == 0) { print 0; exit }
      if (which == "low") { print v[1]; exit }
      print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median() { value "$@" median; }
lowest() { value "$@" low; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "| action | orders | before | after | target |"
echo "|---|---|---|---|---|"
for n in "${sizes[@]}"; do
  echo "| find, a text found nowhere (ms) | $n | $(stat before "$n" find) | $(stat after "$n" find) | $([ "$n" -le 100000 ] && echo 20 || echo 150) |"
done
for n in "${sizes[@]}"; do
  echo "| delete the first order, save included (ms) | $n | $(stat before "$n" delete) | $(stat after "$n" delete) | $([ "$n" -le 100000 ] && echo 100 || echo '1.3 × save_all') |"
  echo "| save_all alone (ms) | $n | $(stat before "$n" save_all) | $(stat after "$n" save_all) | |"
  echo "| delete / save_all (medians) | $n | $(ratio "$(median before "$n" delete)" "$(median before "$n" save_all)") | $(ratio "$(median after "$n" delete)" "$(median after "$n" save_all)") | $([ "$n" -le 100000 ] && echo - || echo 1.3) |"
  echo "| delete / save_all (lowest runs) | $n | $(ratio "$(lowest before "$n" delete)" "$(lowest before "$n" save_all)") | $(ratio "$(lowest after "$n" delete)" "$(lowest after "$n" save_all)") | |"
done
for n in "${sizes[@]}"; do
  echo "| \"загрузить\", orders shown (ms) | $n | $(stat before "$n" load) | $(stat after "$n" load) | |"
  d="$(data_mb "$n")"
  peak_before="$(awk -v a="$(median before "$n" peak)" -v e="$(median before 0 peak)" -v d="$d" \
    'BEGIN { printf "%.2f", (a - e) / d }')"
  peak_after="$(awk -v a="$(median after "$n" peak)" -v e="$(median after 0 peak)" -v d="$d" \
    'BEGIN { printf "%.2f", (a - e) / d }')"
  echo "| peak through a load (MB), × data above the empty start | $n | $(stat before "$n" peak), $peak_before × | $(stat after "$n" peak), $peak_after × | 1.3 × |"
done
for n in "${sizes[@]}"; do
  echo "| submission, durable (ms) | $n | $(stat before "$n" submission) | $(stat after "$n" submission) | |"
  echo "| bare 4 KiB fdatasync, alternately (ms) | $n | $(stat before "$n" fdatasync) | $(stat after "$n" fdatasync) | |"
  echo "| submission / fdatasync (medians) | $n | $(ratio "$(median before "$n" submission)" "$(median before "$n" fdatasync)") | $(ratio "$(median after "$n" submission)" "$(median after "$n" fdatasync)") | 2.5 |"
  echo "| submission / fdatasync (lowest runs) | $n | $(ratio "$(lowest before "$n" submission)" "$(lowest before "$n" fdatasync)") | $(ratio "$(lowest after "$n" submission)" "$(lowest after "$n" fdatasync)") | |"
done
for n in "${sizes[@]}"; do
  echo "| start with the refill (ms) | $n | $(stat before "$n" start) | $(stat after "$n" start) | |"
  floor_before="$(awk -v e="$(median before 0 start)" -v c="$(median before "$n" cat)" 'BEGIN { print e + c }')"
  floor_after="$(awk -v e="$(median after 0 start)" -v c="$(median after "$n" cat)" 'BEGIN { print e + c }')"
  echo "| start / (empty start + cat) | $n | $(ratio "$(median before "$n" start)" "$floor_before") | $(ratio "$(median after "$n" start)" "$floor_after") | 2 at 10^6 |"
done

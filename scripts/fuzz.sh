#!/usr/bin/env bash
# Builds and runs the libFuzzer target fuzz_operator (hostile data files and a
# random operator in all three windows, under AddressSanitizer and
# UndefinedBehaviorSanitizer).
#
#   scripts/fuzz.sh ci              replays fuzz/corpus, then a short fuzz run
#                                   with a fixed seed and a fixed number of
#                                   inputs (CI runs this)
#   scripts/fuzz.sh long [SECONDS]  fuzzes for SECONDS (default 1800), keeping
#                                   what it learns in build-fuzz/corpus;
#                                   FUZZ_JOBS=N runs N processes at once
#   scripts/fuzz.sh replay FILE...  runs inputs once each, printing every
#                                   action and message (to reproduce a fault)
#   scripts/fuzz.sh minimize FILE   writes the smallest input that still
#                                   breaks the same way to FILE.min
#   scripts/fuzz.sh build           only builds
#
# A fault leaves its input in build-fuzz/artifacts/. Once it is fixed, keep
# the input as a regression case: copy it into fuzz/corpus/ under a name that
# says what it found. CI replays every file there first.
#
# FUZZ_BUILD_DIR (default build-fuzz) and FUZZ_CI_RUNS (default 1000) change
# the build directory and the number of inputs of the CI run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode="${1:-ci}"
shift || true

build_dir="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="$(nproc)"

build() {
  if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (scripts/deps.sh installs it)" >&2
    exit 1
  fi
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DMOLVARAN_FUZZ=ON -DMOLVARAN_SANITIZE=ON \
    -DMOLVARAN_BENCH=OFF >/dev/null
  cmake --build "$build_dir" -j "$jobs" --target fuzz_operator fuzz_seeds
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=1:strict_string_checks=1:allocator_may_return_null=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

target="$build_dir/fuzz/fuzz_operator"
artifacts="$build_dir/artifacts"
common=(-max_len=16384 -timeout=20 -rss_limit_mb=3072 -print_final_stats=1
        -artifact_prefix="$artifacts/")

seeds() {
  local dir="$build_dir/seeds"
  rm -rf "$dir"
  "$build_dir/fuzz/fuzz_seeds" "$dir" >/dev/null
  echo "$dir"
}

replay_corpus() {
  local files=()
  if [ -d fuzz/corpus ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find fuzz/corpus -type f ! -name '*.md' -print0 | sort -z)
  fi
  if [ ${#files[@]} -eq 0 ]; then
    echo "== no regression inputs in fuzz/corpus"
    return
  fi
  echo "== replaying ${#files[@]} regression inputs from fuzz/corpus"
  local log="$build_dir/replay.log"
  if ! "$target" -timeout=20 "${files[@]}" >"$log" 2>&1; then
    cat "$log"
    echo "fuzz.sh: a regression input fails again (log above)" >&2
    exit 1
  fi
}

case "$mode" in
  build)
    build
    ;;
  ci)
    start=$SECONDS
    build
    echo "== build took $((SECONDS - start)) s"
    mkdir -p "$artifacts"
    replay_corpus
    seed_dir="$(seeds)"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    runs="${FUZZ_CI_RUNS:-1000}"
    echo "== fuzzing: $runs inputs, seed 1"
    fuzz_start=$SECONDS
    log="$build_dir/ci.log"
    status=0
    "$target" "${common[@]}" -seed=1 -runs="$runs" -max_total_time=240 \
      "$work" "$seed_dir" "$root/fuzz/corpus" >"$log" 2>&1 || status=$?
    # The progress lines only make the log long.
    grep -av '^#[0-9]*[[:space:]]*\(NEW\|REDUCE\|pulse\)\|^  NEW_FUNC\|^"' "$log" || true
    echo "== fuzzing took $((SECONDS - fuzz_start)) s, $((SECONDS - start)) s in all"
    if [ "$status" -ne 0 ]; then
      echo "fuzz.sh: the fuzz run found a fault (input in $artifacts/)" >&2
    fi
    exit "$status"
    ;;
  long)
    seconds="${1:-1800}"
    build
    mkdir -p "$artifacts" "$build_dir/corpus"
    seed_dir="$(seeds)"
    fuzz_jobs="${FUZZ_JOBS:-1}"
    extra=()
    if [ "$fuzz_jobs" -gt 1 ]; then extra=(-fork="$fuzz_jobs" -ignore_crashes=1); fi
    "$target" "${common[@]}" "${extra[@]}" -max_total_time="$seconds" \
      "$build_dir/corpus" "$seed_dir" "$root/fuzz/corpus"
    ;;
  replay)
    [ $# -gt 0 ] || { echo "usage: fuzz.sh replay FILE..." >&2; exit 2; }
    [ -x "$target" ] || build
    MOLVARAN_FUZZ_TRACE=1 "$target" -timeout=60 "$@"
    ;;
  minimize)
    [ $# -eq 1 ] || { echo "usage: fuzz.sh minimize FILE" >&2; exit 2; }
    [ -x "$target" ] || build
    "$target" -minimize_crash=1 -runs=20000 -max_total_time=300 \
      -exact_artifact_path="$1.min" "$1"
    ;;
  *)
    echo "usage: fuzz.sh ci | long [SECONDS] | replay FILE... | minimize FILE | build" >&2
    exit 2
    ;;
esac

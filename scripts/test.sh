#!/usr/bin/env bash
# Builds everything and runs every test twice: a normal build, and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
jobs="$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== normal build"
bash scripts/build.sh build -DMOLVARAN_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build"
bash scripts/build.sh build-asan -DMOLVARAN_WERROR=ON -DMOLVARAN_SANITIZE=ON -DMOLVARAN_BENCH=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz run"
  bash scripts/fuzz.sh ci
fi

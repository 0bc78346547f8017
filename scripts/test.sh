#!/usr/bin/env bash
# Checks the format, builds everything and runs every test twice: the dev
# preset (a normal build) and the asan preset (AddressSanitizer and
# UndefinedBehaviorSanitizer), both with warnings as errors; clang-tidy over
# the dev tree's sources; then the short fuzz run. The test presets
# (CMakePresets.json) set the offscreen platform and the sanitizers' options.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh test
jobs="$(nproc)"

echo "== format"
bash scripts/format.sh check

echo "== normal build"
cmake --preset dev > /dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

echo "== clang-tidy"
bash scripts/tidy.sh "$jobs"

echo "== sanitizer build"
cmake --preset asan > /dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== fuzz run"
bash scripts/fuzz.sh ci

#!/usr/bin/env bash
# The release preset configures without GoogleTest and Google Benchmark, so
# that the program can be built and packaged on a machine that has neither:
#   release_configure.sh CMAKE SOURCE_DIR
cmake_command="$1"
src="$2"
. "$(dirname "$0")/lib.sh"

"$cmake_command" -S "$src" --preset release -B "$work/build" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  > "$work/log" 2>&1 || { fail "cmake --preset release without GoogleTest and Google Benchmark:"; cat "$work/log" >&2; }
cache="$work/build/CMakeCache.txt"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || fail "the release preset is not a Release build"
grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache" || fail "the release preset builds the tests"
grep -qx 'MOLVARAN_BENCH:BOOL=OFF' "$cache" || fail "the release preset builds the benchmarks"
[ -f "$work/build/CPackConfig.cmake" ] || fail "the release build tree cannot make a package"

finish

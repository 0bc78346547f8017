#!/usr/bin/env bash
# The tree's C++ sources in the one style of .clang-format.
#
#   scripts/format.sh         formats every tracked source in place
#   scripts/format.sh check   fails, naming each place, where a tracked source
#                             differs from that style (scripts/test.sh runs it)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
case "${1:-}" in
  "") clang-format -i "${files[@]}" ;;
  check) clang-format --dry-run --Werror "${files[@]}" ;;
  *) echo "usage: scripts/format.sh [check]" >&2; exit 2 ;;
esac

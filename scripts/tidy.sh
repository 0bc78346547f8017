#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the project's own sources, as
# the dev tree compiles them (build/compile_commands.json); fails on any
# finding. Generated sources (Qt's moc output under build/) are left out.
#
#   scripts/tidy.sh [JOBS]   JOBS parallel runs, nproc by default
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${1:-$(nproc)}"
if [ ! -f build/compile_commands.json ]; then
  echo "no build/compile_commands.json: configure the dev preset first" >&2
  exit 2
fi
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# run-clang-tidy returns non-zero when any file has a finding
# (WarningsAsErrors); its full output is shown only then.
if ! run-clang-tidy -p build -j "$jobs" -quiet \
    "^$root/(codec|store|platform|tickets|server|forms|app|tools|tests|bench|fuzz)/" > "$out" 2>&1; then
  grep -E -A3 '(warning|error): ' "$out" | sed 's/\x1b\[[0-9;]*m//g' || cat "$out"
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no finding"

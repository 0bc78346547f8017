# Shared helpers of the package tests, sourced: a scratch directory in $work,
# fail, skip and finish.
set -uo pipefail
failures=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The six data files, in load order.
tables=(tovar pizzeria mashine zakaz product zakaz_tovar)

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# skip REASON: the test cannot run here (exit status 77, CTest's skip).
skip() {
  echo "SKIP: $*"
  exit 77
}

# finish: the test's exit status.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "all passed"
}

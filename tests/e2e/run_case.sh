#!/usr/bin/env bash
# Runs one operator-script case: run_case.sh [--update] CASE_DIR
# Needs MOLVARAN_SCRIPT and MOLVARAN_DATA to name the two tools.
set -uo pipefail
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
case_dir="$(cd "$1" && pwd)"
tables_dir="$(cd "$(dirname "$0")" && pwd)/tables"
: "${MOLVARAN_SCRIPT:?}" "${MOLVARAN_DATA:?}"
export PATH="$(dirname "$MOLVARAN_DATA"):$PATH"
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# The desk's settings (QSettings) of this case alone.
export XDG_CONFIG_HOME="$work/.config"

for csv in "$case_dir"/*.csv; do
  [ -e "$csv" ] || continue
  table="$(basename "$csv" .csv)"
  if ! "$MOLVARAN_DATA" import "$table.dat" < "$csv"; then
    echo "import of $(basename "$csv") failed" >&2
    exit 1
  fi
done
# The tables the case shares with others: "tables" names files of tables/ as
# TABLE/NAME, one a line.
if [ -f "$case_dir/tables" ]; then
  read -r -d '' -a shared < "$case_dir/tables"
  for name in "${shared[@]}"; do
    table="${name%%/*}"
    if [ "$table" = "$name" ] || [ ! -f "$tables_dir/$name.csv" ]; then
      echo "tables: no shared table $name" >&2
      exit 1
    fi
    if [ -e "$table.dat" ]; then echo "$table is given twice" >&2; exit 1; fi
    if ! "$MOLVARAN_DATA" import "$table.dat" < "$tables_dir/$name.csv"; then
      echo "import of tables/$name.csv failed" >&2
      exit 1
    fi
  done
fi
# Every table the case gives no CSV for starts as an empty file, except the
# files named in "missing", which the case wants absent.
declare -A absent=()
if [ -f "$case_dir/missing" ]; then
  read -r -d '' -a names < "$case_dir/missing"
  for name in "${names[@]}"; do absent[$name]=1; done
fi
tables="$("$MOLVARAN_DATA" files)" || { echo "molvaran-data files failed" >&2; exit 1; }
for name in $tables; do
  if [ -n "${absent[$name]:-}" ]; then
    unset "absent[$name]"
    if [ -e "$name" ]; then echo "$name is both imported and missing" >&2; exit 1; fi
  elif [ ! -e "$name" ]; then
    : > "$name"
  fi
done
if [ "${#absent[@]}" != 0 ]; then
  echo "missing names no table file: ${!absent[*]}" >&2
  exit 1
fi
if [ -f "$case_dir/setup" ]; then
  bash "$case_dir/setup" || { echo "setup failed" >&2; exit 1; }
fi

args=()
if [ -f "$case_dir/args" ]; then read -r -a args < "$case_dir/args"; fi
if [ -f "$case_dir/kill" ]; then
  # The process is killed with SIGKILL as soon as it has printed the line
  # that "kill" holds. Lines that print nothing follow the case's own, so
  # that nothing more is printed before the kill lands.
  trigger="$(cat "$case_dir/kill")"
  { cat "$case_dir/script"; yes 'clock 12:00' | head -n 2000000; } > "$work/.script"
  "$MOLVARAN_SCRIPT" "${args[@]}" "$work/.script" > "$work/.out" 2> "$work/.err" &
  pid=$!
  for _ in $(seq 1 1200); do
    grep -qxF -- "$trigger" "$work/.out" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.025
  done
  { kill -KILL "$pid" && wait "$pid"; } 2> /dev/null
  status=$?
  rm -f "$work/.script"
else
  "$MOLVARAN_SCRIPT" "${args[@]}" "$case_dir/script" > "$work/.out" 2> "$work/.err"
  status=$?
fi
if [ -f "$case_dir/check" ]; then
  echo "--- check" >> "$work/.out"
  bash "$case_dir/check" >> "$work/.out" 2>&1
fi

want_status=0
if [ -f "$case_dir/status" ]; then want_status="$(cat "$case_dir/status")"; fi

if [ "$update" = 1 ]; then
  cp "$work/.out" "$case_dir/expected"
  echo "updated $case_dir/expected (status $status)"
  cat "$work/.err" >&2
  exit 0
fi

fail=0
if ! diff -u "$case_dir/expected" "$work/.out"; then fail=1; fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status" >&2
  fail=1
fi
if [ "$fail" = 1 ]; then
  echo "--- stderr" >&2
  cat "$work/.err" >&2
fi
exit "$fail"

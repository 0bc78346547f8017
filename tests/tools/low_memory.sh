#!/usr/bin/env bash
# Memory that cannot be had ends in words, never in a bare std::bad_alloc and
# never in a hang: under an address-space limit (ulimit -v) with a table of
# two million orders (312 MB), the start either cannot hold the table, and
# says so for that table, or cannot fill the orders view, and says that
# memory ran out. The test's own time bound is CTest's TIMEOUT.
#
# The sanitizer build cannot run under an address-space limit (its shadow
# memory alone is larger than any): there large anonymous mappings are made
# to fail instead (SHORT_MEMORY, loaded before the program), which the table's
# storage meets, and the start must say so for that table.
#   low_memory.sh MOLVARAN_SCRIPT SANITIZED SHORT_MEMORY
script="$1"
sanitized="$2"
short_memory="$3"
tool_dir="$(dirname "$0")"
. "$tool_dir/lib.sh"
export QT_QPA_PLATFORM=offscreen

dir="$work/shop"
mkdir "$dir"
for f in tovar pizzeria mashine product zakaz_tovar; do : > "$dir/$f.dat"; done
truncate -s $((156 * 2000000)) "$dir/zakaz.dat"
echo 'print mainF.submitB' > "$work/script"
table_message='error: недостаточно памяти для таблицы zakaz.dat, таблица не изменена'

if [ "$sanitized" = ON ]; then
  (cd "$dir" && SHORT_MEMORY_MAP_LIMIT_MB=200 LD_PRELOAD="$short_memory" \
     ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
     timeout -s KILL 100 "$script" "$work/script") > "$work/out" 2>&1
  status=$?
  [ "$status" -ne 137 ] || fail "short of memory: the start hung"
  grep -qx "$table_message" "$work/out" ||
    { fail "short of memory: no message for the table"; cat "$work/out" >&2; }
  if grep -q 'bad_alloc' "$work/out"; then fail "short of memory: a bare bad_alloc"; fi
  finish
  exit 0
fi

# run LIMIT_KB: the output of one start under the limit, and its status.
run() {
  (ulimit -v "$1" && cd "$dir" && timeout -s KILL 100 "$script" "$work/script") > "$work/out" 2>&1
  echo $?
}

# Too little for the table itself: the store's message names it.
status="$(run 450000)"
[ "$status" -ne 137 ] || fail "450 MB: the start hung"
grep -qx "$table_message" "$work/out" ||
  { fail "450 MB: no message for the table"; cat "$work/out" >&2; }

# Room for the table but maybe not for the view: the view works, or memory
# running out is said in words.
for limit in 800000 1000000; do
  status="$(run "$limit")"
  [ "$status" -ne 137 ] || fail "$limit KB: the start hung"
  if grep -q 'bad_alloc' "$work/out"; then fail "$limit KB: a bare bad_alloc"; cat "$work/out" >&2; fi
  if [ "$status" -eq 0 ]; then
    grep -qx 'mainF.submitB disabled' "$work/out" || fail "$limit KB: the line did not run"
  else
    grep -q '^error: недостаточно памяти' "$work/out" ||
      { fail "$limit KB: ended ($status) without saying memory ran out"; cat "$work/out" >&2; }
  fi
done

finish

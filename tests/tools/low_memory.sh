#!/usr/bin/env bash
# Memory that cannot be had ends in words, never in a bare std::bad_alloc and
# never in a hang: under an address-space limit (ulimit -v) with a table of
# two million orders (312 MB), the start either cannot hold the table, and
# says so for that table, or cannot fill the orders view, and says that
# memory ran out. The test's own time bound is CTest's TIMEOUT.
#   low_memory.sh MOLVARAN_SCRIPT SANITIZED
script="$1"
sanitized="$2"
tool_dir="$(dirname "$0")"
. "$tool_dir/lib.sh"
export QT_QPA_PLATFORM=offscreen
if [ "$sanitized" = ON ]; then
  echo "skipped: the sanitizers reserve more address space than any limit allows"
  exit 77
fi

dir="$work/shop"
mkdir "$dir"
for f in tovar pizzeria mashine product zakaz_tovar; do : > "$dir/$f.dat"; done
truncate -s $((156 * 2000000)) "$dir/zakaz.dat"
echo 'print mainF.submitB' > "$work/script"

# run LIMIT_KB: the output of one start under the limit, and its status.
run() {
  (ulimit -v "$1" && cd "$dir" && timeout 100 "$script" "$work/script") > "$work/out" 2>&1
  echo $?
}

# Too little for the table itself: the store's message names it.
status="$(run 450000)"
[ "$status" -ne 124 ] || fail "450 MB: the start hung"
grep -qx 'error: недостаточно памяти для таблицы zakaz.dat, таблица не изменена' "$work/out" ||
  { fail "450 MB: no message for the table"; cat "$work/out" >&2; }

# Room for the table but maybe not for the view: the view works, or memory
# running out is said in words.
for limit in 800000 1000000; do
  status="$(run "$limit")"
  [ "$status" -ne 124 ] || fail "$limit KB: the start hung"
  if grep -q 'bad_alloc' "$work/out"; then fail "$limit KB: a bare bad_alloc"; cat "$work/out" >&2; fi
  if [ "$status" -eq 0 ]; then
    grep -qx 'mainF.submitB disabled' "$work/out" || fail "$limit KB: the line did not run"
  else
    grep -q '^error: недостаточно памяти' "$work/out" ||
      { fail "$limit KB: ended ($status) without saying memory ran out"; cat "$work/out" >&2; }
  fi
done

finish

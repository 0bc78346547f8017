#!/usr/bin/env bash
# A shop folder the program did not write: hostile journals, a lock or a
# journal that is a link, and starts over a close or a save cut short. A
# crash is made at one exact instant by KILL_AFTER_SYNC (kill_after_sync.cpp,
# loaded before the tool).
#   untrusted_files.sh MOLVARAN_SCRIPT MOLVARAN_DATA KILL_AFTER_SYNC EXAMPLES SANITIZED
script="$1"
tool="$2"
shim="$3"
examples="$4"
sanitized="$5"
. "$(dirname "$0")/lib.sh"
export QT_QPA_PLATFORM=offscreen
preload_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# killed_at NAME TOOL ARGS...: runs the tool until right after it synced NAME.
killed_at() {
  local name="$1"
  shift
  KILL_AFTER_SYNC="$name" LD_PRELOAD="$shim" ASAN_OPTIONS="$preload_options" "$@" \
    > "$work/killed.out" 2>&1 < "${killed_input:-/dev/null}"
  local status=$?
  [ "$status" -eq 137 ] || fail "$name: the tool was not killed (status $status)"
}

fresh_shop() {
  rm -rf "$work/shop" "$work/outside"
  "$examples/make-shop.sh" "$tool" "$work/shop" > /dev/null || fail "sample shop"
  rm -f "$work/shop/.molvaran.lock" "$work/shop/.molvaran.journal"
  mkdir "$work/outside"
  echo "the user's own" > "$work/outside/victim.txt"
  echo "the attacker's" > "$work/outside/src.txt"
  echo "the operator's notes" > "$work/shop/notes.txt"
}

# start: the program's start in the shop, with an empty script.
start() {
  (cd "$work/shop" && "$script" < /dev/null) > "$work/start.out" 2>&1
}

accept_order="$work/accept"
cat > "$accept_order" <<'SCRIPT'
click mainF.zakazB
choose zakazF.pizzeriaCB 1
type zakazF.LEname "Анна"
type zakazF.numberLE "8-800"
type zakazF.timeLE "600"
type zakazF.countLE "2"
click zakazF.showLB 1
click zakazF.sendB
SCRIPT

# FNV-1a of 64 bits, the journal's checksum.
fnv() {
  python3 -c 'import sys
h = 1469598103934665603
for b in sys.stdin.buffer.read():
    h = ((h ^ b) * 1099511628211) & 0xffffffffffffffff
print("%016x" % h)'
}

# --- journals naming files outside the data files ---
# The journal of the earlier version: any path, no identities, a checksum
# anyone can compute. Each case is refused as a whole: no file changes, and
# one message names the journal.
case_body() {
  local p="$work/outside/victim.txt" s="$work/outside/src.txt" t="$work/outside/stolen.dat"
  printf 'molvaran-journal 1\n'
  case "$1" in
    absolute) printf 'truncate %d:%s 0\n' "${#p}" "$p" ;;
    rename) printf 'rename %d:%s %d:%s\n' "${#s}" "$s" "${#p}" "$p" ;;
    steal) printf 'rename 9:zakaz.dat %d:%s\n' "${#t}" "$t" ;;
    user_file) printf 'truncate 9:notes.txt 0\n' ;;
    dotdot) printf 'truncate 21:../outside/victim.txt 0\n' ;;
  esac
}
# The shift's record is the start's own (a shop with orders and no record
# gets one): it is no file the journal could have changed.
snapshot() {
  (cd "$work/shop" && find . -type f ! -name .molvaran.journal ! -name .molvaran.lock \
     ! -name .molvaran.shift \
     -exec md5sum {} + | sort) > "$1"
  (cd "$work/outside" && md5sum * | sort) >> "$1"
}
if command -v python3 > /dev/null; then
  for c in absolute rename steal user_file dotdot; do
    fresh_shop
    body="$(case_body "$c")"$'\n'
    printf '%send %s\n' "$body" "$(printf '%s' "$body" | fnv)" > "$work/shop/.molvaran.journal"
    snapshot "$work/before"
    start
    snapshot "$work/after"
    cmp -s "$work/before" "$work/after" || { fail "$c: a file changed"; diff "$work/before" "$work/after" >&2; }
    [ "$(grep -c '^message: журнал .molvaran.journal не применён' "$work/start.out")" -eq 1 ] ||
      { fail "$c: no message, or more than one"; cat "$work/start.out" >&2; }
    [ ! -s "$work/shop/.molvaran.journal" ] || fail "$c: the journal is still there"
  done
fi

# --- a lock or a journal that is a link or no plain file ---
for c in lock_symlink lock_dir lock_hardlink journal_symlink journal_dir journal_fifo journal_hardlink; do
  fresh_shop
  case "$c" in
    lock_symlink) ln -s "$work/outside/victim.txt" "$work/shop/.molvaran.lock" ;;
    lock_dir) mkdir "$work/shop/.molvaran.lock" ;;
    lock_hardlink) ln "$work/outside/victim.txt" "$work/shop/.molvaran.lock" ;;
    journal_symlink) ln -s "$work/outside/victim.txt" "$work/shop/.molvaran.journal" ;;
    journal_dir) mkdir "$work/shop/.molvaran.journal" ;;
    journal_fifo) mkfifo "$work/shop/.molvaran.journal" ;;
    journal_hardlink) ln "$work/outside/victim.txt" "$work/shop/.molvaran.journal" ;;
  esac
  file=".molvaran.${c%%_*}"
  (cd "$work/shop" && md5sum *.dat) > "$work/before"
  (cd "$work/shop" && "$script" "$accept_order") > "$work/run.out" 2>&1
  status=$?
  [ "$status" -eq 1 ] || fail "$c: molvaran-script ended with $status, want 1"
  [ "$(cat "$work/outside/victim.txt")" = "the user's own" ] || fail "$c: the linked file changed"
  grep -q "^message: .*/$file — .*, а не обычный файл с одной ссылкой; эта копия программы закрывается, ничего не изменив$" "$work/run.out" ||
    { fail "$c: no message naming $file"; cat "$work/run.out" >&2; }
  [ "$(grep -c . "$work/run.out")" -eq 1 ] || { fail "$c: more than the one message"; cat "$work/run.out" >&2; }
  (cd "$work/shop" && md5sum -c --quiet "$work/before") > /dev/null 2>&1 || fail "$c: a data file changed"
  printf 'customer\nX\n' | "$tool" import "$work/shop/zakaz.dat" > "$work/import.out" 2>&1
  [ $? -eq 1 ] || fail "$c: import was not refused"
  "$tool" close-day "$work/shop" > "$work/close.out" 2>&1
  [ $? -eq 1 ] || fail "$c: close-day was not refused"
  (cd "$work/shop" && md5sum -c --quiet "$work/before") > /dev/null 2>&1 ||
    fail "$c: a data file changed after import and close-day"
  [ ! -e "$work/shop/archive" ] || fail "$c: close-day archived"
done

# --- a close killed once its archive is in place, then a program start ---
fresh_shop
orders="$(md5sum < "$work/shop/zakaz.dat")"
killed_at archive "$tool" close-day "$work/shop"
[ "$(ls "$work/shop/archive" | wc -l)" -eq 1 ] || fail "close: no archive in place before the kill"
start || fail "start after a close cut short: status $?"
[ ! -s "$work/shop/zakaz.dat" ] && [ ! -s "$work/shop/zakaz_tovar.dat" ] ||
  fail "start after a close cut short: the archived orders are still the shop's"
[ "$(ls -A "$work/shop/archive" | wc -l)" -eq 1 ] || fail "close finished by a start: $(ls -A "$work/shop/archive")"
archive="$(ls -d "$work/shop/archive"/*)"
[ "$(md5sum < "$archive/zakaz.dat")" = "$orders" ] || fail "close finished by a start: the archive's orders"
[ ! -e "$archive/.molvaran-close" ] || fail "close finished by a start: the mark stayed"
"$tool" close-day "$work/shop" > /dev/null 2>&1 || fail "close-day after the finished close"
[ "$(ls -A "$work/shop/archive" | wc -l)" -eq 1 ] || fail "the orders were archived twice"

# --- an order's append killed, then an import or a backup copied by hand ---
for c in import copy; do
  fresh_shop
  (cd "$work/shop" && killed_input="$accept_order" killed_at zakaz_tovar.dat "$script")
  [ -s "$work/shop/.molvaran.journal" ] || fail "$c: the killed append left no journal"
  # 40 orders, more than the shop's own.
  { echo customer; for i in $(seq 40); do echo "imported $i"; done; } > "$work/orders.csv"
  "$tool" import --table zakaz "$work/orders.dat" < "$work/orders.csv" || fail "$c: orders.dat"
  if [ "$c" = import ]; then
    "$tool" import "$work/shop/zakaz.dat" < "$work/orders.csv" > "$work/import.out" 2>&1 ||
      { fail "import after a killed append"; cat "$work/import.out" >&2; }
  else
    cp "$work/orders.dat" "$work/shop/zakaz.dat"  # in place: the same inode
  fi
  start
  cmp -s "$work/orders.dat" "$work/shop/zakaz.dat" ||
    fail "$c: the next start changed the imported zakaz.dat ($(stat -c %s "$work/shop/zakaz.dat") bytes, want $(stat -c %s "$work/orders.dat"))"
  if [ "$c" = copy ]; then
    grep -q '^message: журнал .molvaran.journal не применён: файл zakaz.dat уже не тот' "$work/start.out" ||
      { fail "copy: no message naming zakaz.dat"; cat "$work/start.out" >&2; }
  fi
done

finish

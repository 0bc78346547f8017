#!/usr/bin/env bash
# A closing save that fails (here through the file-size limit, as on a full
# disk) does not throw the session away: the close is cancelled with the
# tables kept, and "сохранить" writes the whole generation once the limit is
# lifted on the running process. Closing a second time under the limit ends
# the program, after saying so.
#   closing_save.sh MOLVARAN_SCRIPT MOLVARAN_DATA
script="$1"
tool="$2"
. "$(dirname "$0")/lib.sh"
export QT_QPA_PLATFORM=offscreen
command -v prlimit > /dev/null || { echo "skipped: no prlimit"; exit 77; }

# shop DIR: a vehicle and 100 orders (15 600 bytes), more than the limit.
shop() {
  mkdir -p "$1"
  for f in tovar pizzeria product zakaz_tovar; do : > "$1/$f.dat"; done
  printf 'name,delivery_time\nГазель,30\n' | "$tool" import "$1/mashine.dat"
  awk 'BEGIN { print "customer,pizzeria,mashine,delivery_at"; for (i = 0; i < 100; i++) print "c" i ",-1,0," 600 + i }' |
    "$tool" import "$1/zakaz.dat"
}
limit=8192
sums() { (cd "$1" && sha256sum *.dat); }
edit_lines='click mainF.machineRB
click mainF.SG 1 1
type mainF.editLE "Лада"
key mainF.editLE Enter'
failed='message: ошибка записи zakaz.dat (превышен допустимый размер файла), файл на диске не изменён
message: сохранение не выполнено: ни один файл на диске не заменён, все изменения остались в памяти до следующего сохранения'
cancelled='message: данные не сохранены, окно не закрыто: освободите место на диске, затем нажмите «сохранить» или закройте окно ещё раз'

# The limit is lifted while the window stays open: the save then writes all.
dir="$work/lifted"
shop "$dir"
before="$(sums "$dir")"
{
  echo "$edit_lines"
  echo 'close mainF'
  echo 'print mainF'
  yes 'clock 12:00' | head -n 1000000
  echo 'click mainF.saveB'
  echo 'print mainF.saveB'
  echo 'close mainF'
} > "$work/lifted.script"
(cd "$dir" && exec prlimit --fsize=$limit:unlimited "$script" "$work/lifted.script") > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 1 400); do grep -q '^mainF shown' "$work/out" && break; sleep 0.025; done
after_close="$(sums "$dir")"
prlimit --fsize=unlimited:unlimited --pid "$pid" || fail "prlimit --pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { fail "lifted: status $status"; cat "$work/err" >&2; }
want="$failed
$cancelled
mainF shown
mainF.saveB enabled"
[ "$(cat "$work/out")" = "$want" ] || { fail "lifted: output"; diff <(echo "$want") "$work/out" >&2; }
[ "$after_close" = "$before" ] || fail "lifted: the failed close replaced a file"
[ "$("$tool" export "$dir/mashine.dat" | tail -1)" = "Лада,30,0" ] || fail "lifted: the edit was not saved"
[ "$(stat -c %s "$dir/zakaz.dat")" -eq 15600 ] || fail "lifted: zakaz.dat"
[ -z "$(ls -A "$dir" | grep '\.tmp-')" ] || fail "lifted: temporary files left"

# Closed twice under the limit: the second close ends the program, saying
# that the changes are lost; the files stay as they were.
dir="$work/twice"
shop "$dir"
before="$(sums "$dir")"
printf '%s\nclose mainF\nprint mainF\nclose mainF\n' "$edit_lines" > "$work/twice.script"
(cd "$dir" && prlimit --fsize=$limit:unlimited "$script" "$work/twice.script") > "$work/out" 2> "$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "twice: status $status"; cat "$work/err" >&2; }
want="$failed
$cancelled
mainF shown
$failed
message: данные не сохранены: изменения после последнего сохранения потеряны"
[ "$(cat "$work/out")" = "$want" ] || { fail "twice: output"; diff <(echo "$want") "$work/out" >&2; }
[ "$(sums "$dir")" = "$before" ] || fail "twice: a file changed"

finish

#!/usr/bin/env bash
# A logout or a shutdown sends SIGTERM: the program closes its main window as
# the close button does, so every table is saved, and it ends with status 0.
# The same for SIGINT and SIGHUP, and for molvaran-script, which stops its
# lines there and prints what the close shows. Under nohup a hang-up is
# ignored, by the program and by molvaran-script alike.
#   signals.sh MOLVARAN MOLVARAN_SCRIPT MOLVARAN_DATA
program="$1"
script="$2"
tool="$3"
. "$(dirname "$0")/lib.sh"
export QT_QPA_PLATFORM=offscreen

# shop DIR: a vehicle "Газель" with a 30-minute trip and five empty tables;
# the vehicles file ends in a partial record, which only a save removes.
shop() {
  mkdir -p "$1"
  for f in tovar pizzeria zakaz product zakaz_tovar; do : > "$1/$f.dat"; done
  printf 'name,delivery_time\nГазель,30\n' | "$tool" import "$1/mashine.dat" || fail "import"
  printf 'xyz' >> "$1/mashine.dat"
}

# wait_for_lock DIR PID: until the copy has taken the directory (it has then
# loaded nothing yet, or is about to) and has had time to show its window.
wait_for_lock() {
  for _ in $(seq 1 200); do
    [ "$(cat "$1/.molvaran.lock" 2>/dev/null)" = "$2" ] && { sleep 0.5; return 0; }
    sleep 0.05
  done
  fail "copy $2 never took $1"
}

# The program itself.
for sig in TERM INT HUP; do
  dir="$work/program-$sig"
  shop "$dir"
  (cd "$dir" && exec "$program") > "$work/out" 2>&1 &
  pid=$!
  wait_for_lock "$dir" "$pid"
  kill -s "$sig" "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || { fail "program, SIG$sig: status $status"; cat "$work/out" >&2; }
  [ "$(stat -c %s "$dir/mashine.dat")" -eq 16 ] || fail "program, SIG$sig: the tables were not saved"
  [ -z "$(ls -A "$dir" | grep '\.tmp-')" ] || fail "program, SIG$sig: a temporary file was left"
done

# A message box is open (a data file is missing at start): the signal does
# not wait for an answer that never comes. The box goes, the close saves,
# and the missing file is made.
dir="$work/program-box"
shop "$dir"
rm "$dir/product.dat"
(cd "$dir" && exec "$program") > "$work/out" 2>&1 &
pid=$!
wait_for_lock "$dir" "$pid"
kill -TERM "$pid"
for _ in $(seq 1 200); do kill -0 "$pid" 2> /dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2> /dev/null; then
  fail "program with a box open: still running 10 s after SIGTERM"
  kill -KILL "$pid"
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { fail "program with a box open: status $status"; cat "$work/out" >&2; }
[ -e "$dir/product.dat" ] && [ "$(stat -c %s "$dir/mashine.dat")" -eq 16 ] ||
  fail "program with a box open: the tables were not saved"

# molvaran-script: an edit of a vehicle's trip time that no save has written
# yet reaches the file when SIGTERM closes the window in the middle of the
# script.
dir="$work/script"
shop "$dir"
{
  echo 'click mainF.machineRB'
  echo 'click mainF.SG 2 1'
  echo 'type mainF.editLE "45"'
  echo 'key mainF.editLE Enter'
  echo 'print mainF.SG'
  for _ in $(seq 1 200000); do echo 'print mainF.submitB'; done
} > "$work/long.script"
(cd "$dir" && exec "$script" "$work/long.script") > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 1 400); do grep -q 'Газель | 45 |' "$work/out" 2>/dev/null && break; sleep 0.05; done
grep -q 'Газель | 45 |' "$work/out" || fail "script: the edit never showed"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { fail "script, SIGTERM: status $status"; cat "$work/err" >&2; }
lines="$(grep -c 'mainF.submitB' "$work/out")"
[ "$lines" -lt 200000 ] || fail "script, SIGTERM: every line ran, the signal came too late to show anything"
want='name,delivery_time,reserved
Газель,45,0'
[ "$("$tool" export "$dir/mashine.dat")" = "$want" ] || fail "script, SIGTERM: the edit was not saved"
[ ! -s "$work/err" ] || { fail "script, SIGTERM: diagnostics"; cat "$work/err" >&2; }

# wait_idle PID: until the process has used no processor time for a while,
# as it does while its box waits for an answer.
wait_idle() {
  local last="" now quiet=0
  for _ in $(seq 1 300); do
    now="$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2> /dev/null)" || return 1
    if [ -n "$last" ] && [ "$now" = "$last" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 5 ] && return 0
    else
      quiet=0
    fi
    last="$now"
    sleep 0.1
  done
  fail "process $1 never went idle"
}

# A second copy is refused the directory the first has: its box waits for an
# answer nobody may be there to give (started by a script or a service
# manager). SIGTERM ends it as the box's OK does, with status 1, and it
# touches no file. Without a display it prints the message and ends.
dir="$work/second"
shop "$dir"
(cd "$dir" && exec "$program") > "$work/first" 2>&1 &
first=$!
wait_for_lock "$dir" "$first"
before="$(cd "$dir" && ls -A --full-time)"
(cd "$dir" && exec "$program") > "$work/out" 2>&1 &
pid=$!
wait_idle "$pid"
kill -TERM "$pid"
for _ in $(seq 1 200); do kill -0 "$pid" 2> /dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2> /dev/null; then
  fail "refused copy: still running 10 s after SIGTERM"
  kill -KILL "$pid"
fi
wait "$pid"
status=$?
[ "$status" -eq 1 ] || { fail "refused copy, SIGTERM: status $status"; cat "$work/out" >&2; }
err="$(cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 > /dev/null)"
status=$?
[ "$status" -eq 1 ] && [[ "$err" == *"$first"* ]] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] ||
  fail "refused copy without a display: status $status, stderr: $err"
[ "$(cd "$dir" && ls -A --full-time)" = "$before" ] || fail "refused copy: the directory changed"
kill -TERM "$first"
wait "$first"

# Under nohup the program outlives a hang-up; SIGTERM still closes it.
dir="$work/program-nohup"
shop "$dir"
(cd "$dir" && exec nohup "$program") > "$work/out" 2>&1 &
pid=$!
wait_for_lock "$dir" "$pid"
kill -HUP "$pid"
sleep 2
if kill -0 "$pid" 2> /dev/null; then
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || { fail "program under nohup, SIGTERM: status $status"; cat "$work/out" >&2; }
  [ "$(stat -c %s "$dir/mashine.dat")" -eq 16 ] || fail "program under nohup: the tables were not saved"
else
  wait "$pid"
  fail "program under nohup: a SIGHUP ended it"
fi

# molvaran-script under nohup runs every line of its script through a
# hang-up that comes in the middle of it.
dir="$work/script-nohup"
shop "$dir"
total=1000000
{
  echo 'print mainF.SG'
  yes 'print mainF.submitB' | head -n "$total"
} > "$work/nohup.script"
(cd "$dir" && exec nohup "$script" "$work/nohup.script") > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 1 400); do grep -q 'mainF.submitB' "$work/out" 2>/dev/null && break; sleep 0.05; done
kill -HUP "$pid" || fail "script under nohup: it had ended before the hang-up"
lines="$(grep -c 'mainF.submitB' "$work/out")"
[ "$lines" -lt "$total" ] || fail "script under nohup: every line ran before the hang-up came"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { fail "script under nohup: status $status"; cat "$work/err" >&2; }
lines="$(grep -c 'mainF.submitB' "$work/out")"
[ "$lines" -eq "$total" ] || fail "script under nohup: a SIGHUP stopped it after $lines of $total lines"
grep -v '^nohup: ' "$work/err" > "$work/err2" || true
[ ! -s "$work/err2" ] || { fail "script under nohup: diagnostics"; cat "$work/err2" >&2; }

finish

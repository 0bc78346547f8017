#!/usr/bin/env bash
# The first start from the desktop, in a fresh home directory: the launcher
# the desktop entry runs (molvaran-launch, from a cmake --install of this build
# tree) makes a new shop with six empty data files, so that the program starts
# quietly on an empty shop; a shop that exists is never touched; the sample
# shop's action starts on a fresh copy of the sample shop.
#   first_start.sh BUILD_DIR
build="$1"
. "$(dirname "$0")/lib.sh"
unset XDG_DATA_HOME
export QT_QPA_PLATFORM=offscreen

usr="$work/usr"
cmake --install "$build" --prefix "$usr" > "$work/log" 2>&1 ||
  { fail "cmake --install"; cat "$work/log" >&2; finish; }
launcher="$usr/bin/molvaran-launch"
script_tool="$usr/bin/molvaran-script"
sample_shop="$usr/share/molvaran/sample-shop"
[ -x "$launcher" ] || { fail "molvaran-launch is not installed"; finish; }

# The launcher's preparation alone: a copy of it and of the data tool, which
# names the data files, beside a stand-in for the program, which only writes
# down the directory it was started in.
stand="$work/stand"
mkdir -p "$stand/bin" "$stand/share/molvaran"
cp "$launcher" "$usr/bin/molvaran-data" "$stand/bin/"
cp -r "$sample_shop" "$stand/share/molvaran/"
printf '#!/bin/sh\npwd > "$STARTED"\n' > "$stand/bin/molvaran"
chmod +x "$stand/bin/molvaran"
export STARTED="$work/started"

# prepare [ARG]: the stand-in launcher; it must start the program.
prepare() {
  rm -f "$STARTED"
  "$stand/bin/molvaran-launch" "$@" > "$work/launch.out" 2>&1 ||
    { fail "molvaran-launch $*: exit $?"; cat "$work/launch.out" >&2; }
}
# started_in DIR: where the last prepare started the program.
started_in() {
  local where
  where="$(cat "$STARTED" 2> /dev/null)"
  [ "$where" = "$1" ] || fail "the program was started in '$where', not $1"
}
# six_empty DIR: the six data files, each empty, and no other data file.
six_empty() {
  local listing
  listing="$(cd "$1" && ls -- *.dat 2> /dev/null | tr '\n' ' ')"
  [ "$listing" = "mashine.dat pizzeria.dat product.dat tovar.dat zakaz.dat zakaz_tovar.dat " ] ||
    fail "$2: the data files of $1 are: $listing"
  for t in "${tables[@]}"; do
    [ ! -s "$1/$t.dat" ] || fail "$2: $t.dat is not empty"
  done
}
# state DIR: every file of DIR with its size, mode, mtime and contents, and
# the directory's own mtime.
state() {
  (cd "$1" && stat -c '%n %s %a %Y' . ./* ./.[!.]* 2> /dev/null && md5sum ./* 2> /dev/null)
}

export HOME="$work/home"
mkdir -p "$HOME"
data_home="$HOME/.local/share/molvaran"
shop="$data_home/shop"
sample="$data_home/sample"
printf 'close mainF\n' > "$work/close.script"
: > "$work/empty.script"

# The first start makes the shop: six empty files and nothing else.
prepare
started_in "$shop"
six_empty "$shop" "new shop"
[ "$(ls -A "$shop")" = "$(ls "$shop")" ] || fail "new shop: other files: $(ls -A "$shop")"
[ "$(ls -A "$data_home")" = shop ] || fail "first start left $(ls -A "$data_home")"

# The program starts there without a load message, and closing the main
# window leaves the six files empty.
(cd "$shop" && "$script_tool" "$work/close.script") > "$work/out" 2> "$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "close mainF: exit $status"; cat "$work/err" >&2; }
[ ! -s "$work/out" ] || { fail "close mainF in the new shop printed:"; cat "$work/out" >&2; }
six_empty "$shop" "after close mainF"

# The real launcher starts the real program in the shop of XDG_DATA_HOME.
XDG_DATA_HOME="$work/xdg" timeout -k 5 4 "$launcher" > "$work/out" 2>&1
status=$?
[ "$status" -eq 124 ] || [ "$status" -eq 137 ] ||
  { fail "molvaran-launch ended by itself with $status"; cat "$work/out" >&2; }
six_empty "$work/xdg/molvaran/shop" "desktop start"
[ -s "$work/xdg/molvaran/shop/.molvaran.lock" ] || fail "desktop start: the program did not run in the shop"
[ ! -e "$HOME/.local/share/molvaran/empty" ] || fail "desktop start made a directory in HOME"

# A shop that exists is never touched, even one that lacks a file; the
# program then reports that file at the start.
printf 'name,delivery_time\nГазель,30\n' | "$usr/bin/molvaran-data" import "$shop/mashine.dat"
rm "$shop/pizzeria.dat"
echo "the operator's notes" > "$shop/notes.txt"
touch -d '2001-02-03 04:05:06' "$shop"/* "$shop"/.[!.]* "$shop"
state "$shop" > "$work/before"
prepare
started_in "$shop"
state "$shop" > "$work/after"
diff -u "$work/before" "$work/after" || fail "a second start changed the shop"
(cd "$shop" && "$script_tool" "$work/empty.script") > "$work/out" 2> "$work/err"
echo "message: не могу открыть файл pizzeria.dat" > "$work/want"
diff -u "$work/want" "$work/out" || fail "a shop without pizzeria.dat: the messages above"
rm "$shop/notes.txt"

# An empty directory stays empty.
mkdir -p "$work/xdg2/molvaran/shop"
XDG_DATA_HOME="$work/xdg2" prepare
started_in "$work/xdg2/molvaran/shop"
[ -z "$(ls -A "$work/xdg2/molvaran/shop")" ] || fail "an empty shop directory was filled"

# The sample shop: a fresh copy at every start, in a directory of its own.
state "$shop" > "$work/before"
same_as_sample() {
  for t in "${tables[@]}"; do
    cmp -s "$sample_shop/$t.dat" "$sample/$t.dat" || fail "$1: $t.dat is not the sample's"
  done
}
prepare --sample
started_in "$sample"
same_as_sample "first sample start"
[ -s "$sample/tovar.dat" ] || fail "the sample shop has no goods"
: > "$sample/mashine.dat"
prepare --sample
started_in "$sample"
same_as_sample "second sample start"
if command -v flock > /dev/null; then
  # Open in a running program: left as it is, for the program to refuse.
  : > "$sample/mashine.dat"
  exec 9> "$sample/.molvaran.lock"
  flock -n 9 || fail "could not lock the sample shop"
  prepare --sample
  started_in "$sample"
  [ ! -s "$sample/mashine.dat" ] || fail "a sample shop in use was replaced"
  exec 9>&-
fi
state "$shop" > "$work/after"
diff -u "$work/before" "$work/after" || fail "the sample shop's start changed the shop"
[ "$(ls -A "$data_home" | tr '\n' ' ')" = "sample shop " ] ||
  fail "left in $data_home: $(ls -A "$data_home")"

# Wrong arguments.
"$launcher" --bogus > /dev/null 2>&1
[ $? -eq 2 ] || fail "molvaran-launch --bogus: not exit 2"

finish

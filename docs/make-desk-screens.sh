#!/usr/bin/env bash
# Makes the README's pictures of the operator's desk and of the windows on a
# 1280 x 1024 screen again, from docs/desk.script and docs/screen-1280.script
# played on fresh copies of the sample shop:
#   bash docs/make-desk-screens.sh [BUILD_DIR [OUT_DIR]]
# BUILD_DIR defaults to build (built first), OUT_DIR to docs/images. With
# ImageMagick's convert on the PATH it also draws screen-1280.png: the three
# windows where they stand on that screen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/docs/images}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [ $# -eq 0 ]; then bash "$root/scripts/build.sh" "$build"; fi
script="$build/tools/script/molvaran-script"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

mkdir "$work/desk" "$work/screen"
bash "$root/examples/make-shop.sh" "$build/tools/data/molvaran-data" "$work/desk"
cp "$work/desk/"*.dat "$work/screen/"

cd "$work/desk"
"$script" --clock 12:20 --screen 1440x900 "$root/docs/desk.script"
for picture in desk-orders desk-find desk-report; do
  cp "$picture.png" "$out/$picture.png"
  echo "made $out/$picture.png"
done

cd "$work/screen"
"$script" --screen 1280x1024 "$root/docs/screen-1280.script" > geometry.txt
for window in mainF zakazF tovarF; do
  cp "$window-1280.png" "$out/$window-1280.png"
  echo "made $out/$window-1280.png"
done
if convert -version 2> /dev/null | grep -q ImageMagick; then
  # Each window's client area where "geometry" says it stands.
  args=(-size 1280x1024 xc:'#3a6ea5')
  while read -r window _ x y _; do
    args+=("$window-1280.png" -geometry "+${x#x=}+${y#y=}" -composite)
  done < geometry.txt
  convert "${args[@]}" "$out/screen-1280.png"
  echo "made $out/screen-1280.png"
fi

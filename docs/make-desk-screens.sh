#!/usr/bin/env bash
# Makes the README's pictures of the operator's desk and of the windows on
# screens of 1280 x 1024 and 1024 x 768 again, from docs/desk.script and
# docs/screen-fit.script played on fresh copies of the sample shop:
#   bash docs/make-desk-screens.sh [BUILD_DIR [OUT_DIR]]
# BUILD_DIR defaults to build (built first), OUT_DIR to docs/images. With
# ImageMagick's convert on the PATH it also draws screen-1280.png and
# screen-1024.png: the three windows where they stand on those screens.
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

for size in 1280x1024 1024x768; do
  width="${size%x*}"
  mkdir "$work/screen-$width"
  cp "$work/screen/"*.dat "$work/screen-$width/"
  cd "$work/screen-$width"
  "$script" --screen "$size" "$root/docs/screen-fit.script" > geometry.txt
  for window in mainF zakazF tovarF; do
    cp "$window-fit.png" "$out/$window-$width.png"
    echo "made $out/$window-$width.png"
  done
  if convert -version 2> /dev/null | grep -q ImageMagick; then
    # Each window's client area where "geometry" says it stands, inside the
    # frame the offscreen platform gives it (2 pixels on every side).
    args=(-size "$size" xc:'#3a6ea5')
    while read -r window _ x y w h; do
      x="${x#x=}" y="${y#y=}" w="${w#w=}" h="${h#h=}"
      args+=(-fill '#5a5a5a' -draw "rectangle $((x - 2)),$((y - 2)) $((x + w + 1)),$((y + h + 1))")
      args+=("$window-fit.png" -geometry "+$x+$y" -composite)
    done < geometry.txt
    convert "${args[@]}" "$out/screen-$width.png"
    echo "made $out/screen-$width.png"
  fi
done

#!/usr/bin/env bash
# Makes the README's pictures of the three windows again, from
# docs/screens.script played on a fresh copy of the sample shop, and those of
# the customer book from docs/book.script on another:
#   bash docs/make-screens.sh [BUILD_DIR [OUT_DIR]]
# BUILD_DIR defaults to build (built first), OUT_DIR to docs/images.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/docs/images}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [ $# -eq 0 ]; then bash "$root/scripts/build.sh" "$build"; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$root/examples/make-shop.sh" "$build/tools/data/molvaran-data" "$work"
cd "$work"
# On a screen that holds every window at its designed size.
QT_QPA_PLATFORM=offscreen "$build/tools/script/molvaran-script" --screen 1440x900 \
  "$root/docs/screens.script"
mkdir -p "$out"
for window in mainF zakazF tovarF; do
  cp "$window.png" "$out/$window.png"
  echo "made $out/$window.png"
done

mkdir "$work/book"
bash "$root/examples/make-shop.sh" "$build/tools/data/molvaran-data" "$work/book"
cd "$work/book"
QT_QPA_PLATFORM=offscreen "$build/tools/script/molvaran-script" --date 2026-12-24 \
  "$root/docs/book.script"
for picture in zakazF-book klients; do
  cp "$picture.png" "$out/$picture.png"
  echo "made $out/$picture.png"
done

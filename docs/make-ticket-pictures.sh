#!/usr/bin/env bash
# Makes the README's pictures of the two tickets of a new order on the
# sample shop (the PDF files drawn with pdftoppm, of poppler-utils) and of the
# settings window, from docs/tickets.script:
#   bash docs/make-ticket-pictures.sh [BUILD_DIR [OUT_DIR]]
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
mkdir -p "$out" "$work/shop"
bash "$root/examples/make-shop.sh" "$build/tools/data/molvaran-data" "$work/shop"
cd "$work/shop"
# The settings of a fresh desk.
export XDG_CONFIG_HOME="$work/config"
"$build/tools/script/molvaran-script" --date 2026-12-26 --screen 1440x900 "$root/docs/tickets.script"
number="$(printf '%04d' "$(( $(wc -l < "$root/examples/shop/zakaz.csv") ))")"
for kind in pizzeria driver; do
  pdf="$(ls slips/*-$number-$kind.pdf)"
  pdftoppm -png -r 150 -singlefile "$pdf" "$out/ticket-$kind"
  echo "made $out/ticket-$kind.png from $(basename "$pdf")"
done
for picture in mainF-print setupF; do
  cp "$picture.png" "$out/$picture.png"
  echo "made $out/$picture.png"
done

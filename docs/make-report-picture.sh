#!/usr/bin/env bash
# Makes the README's picture of the shift report again: close-day on a fresh
# copy of the sample shop, its report.html drawn by headless Chromium.
#   bash docs/make-report-picture.sh [BUILD_DIR [OUT_DIR]]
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
mkdir "$work/shop"
bash "$root/examples/make-shop.sh" "$build/tools/data/molvaran-data" "$work/shop"
"$build/tools/data/molvaran-data" close-day "$work/shop" > /dev/null
page="$(ls "$work"/shop/archive/*/report.html | head -1)"
browser=""
for b in chromium chromium-browser google-chrome; do
  command -v "$b" > /dev/null && { browser="$b"; break; }
done
[ -n "$browser" ] || { echo "no Chromium here (bash scripts/deps.sh test installs it)" >&2; exit 1; }
mkdir -p "$out"
# --no-sandbox: as root the sandbox refuses to start.
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
  --user-data-dir="$work/profile" --screenshot="$out/close-day-report.png" \
  --window-size=820,1905 "file://$page" > "$work/chromium.log" 2>&1
echo "made $out/close-day-report.png"

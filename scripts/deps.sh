#!/usr/bin/env bash
# Installs the Debian packages the project needs (with sudo when not root):
#
#   scripts/deps.sh         what building and running the program need
#   scripts/deps.sh test    that, and what the tests, the benchmarks, the
#                           fuzz target and the package's checks need
#
# Only the packages that are missing are installed.
set -euo pipefail
run_packages=(
  build-essential cmake g++
  qt6-base-dev libgl-dev                                 # Qt 6 Widgets and Print Support
  libpq-dev                                              # the shared tables on a server
  fonts-dejavu-core
  cups-client                                            # lp: tickets to a raw CUPS queue
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev  # tests, benchmarks
  postgresql                                             # the server the server tests start
  clang-format clang-tidy                                # the format and lint checks
  clang libclang-rt-14-dev                               # the fuzz target (libFuzzer)
  xvfb xauth                                             # xvfb-run
  x11-utils xdotool                                      # the window's identity on X (xprop)
  hyperfine                                              # bench/close_day.sh
  python3 chromium                                       # the close-day report's checks
  appstream desktop-file-utils dpkg-dev                  # the package's checks
  poppler-utils                                          # pdftotext, pdftoppm: the PDF tickets
  cups cups-bsd                                          # cupsd of the tickets' queue test
)
case "${1:-}" in
  "") packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "deps.sh: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"

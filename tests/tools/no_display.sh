#!/usr/bin/env bash
# Without any display the program says so on one line and exits with 1,
# instead of crashing in Qt.   no_display.sh MOLVARAN
set -uo pipefail
err="$(cd "$(mktemp -d)" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1 >/dev/null)"
status=$?
if [ "$status" = 1 ] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] && [[ "$err" == *"xvfb-run molvaran"* ]]; then
  exit 0
fi
echo "status $status, stderr: $err"
exit 1

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Kalendo, starts it under a private Xvfb display in a directory with a few files, takes a
# screenshot, plays a session with the mouse and keyboard (select a file, Borrow, ToEdit, change
# the day in the edited field, "time", Apply) and takes screenshots during and after it.
# Usage: scripts/screenshot-session.sh [OUTPUT_DIRECTORY]
# (default build; writes kalendo-session-before.png, kalendo-session-edited.png and
# kalendo-session-after.png; BUILD_DIR overrides the build directory build/dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$root/build}")
mkdir -p "$output"
# German regional settings: day.month.year and the 24-hour clock fit the date-and-time fields.
program_env=(TZ=UTC LC_ALL=de_DE.UTF-8)
# shellcheck source=scripts/kalendo-on-xvfb.sh
source "$root/scripts/kalendo-on-xvfb.sh"
sleep 1

# Points in the window's client area, from the window's layout.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.3
}
shot() {
  sleep 0.5
  import -window root "$output/kalendo-session-$1.png"
  echo "screenshot: $output/kalendo-session-$1.png"
}

shot before
click 200 98   # readme.txt, the fourth line of the file list
click 52 228   # Borrow
click 128 228  # ToEdit
click 350 292  # the second digit of the day in the edited date and time
xdotool key 7
shot edited
click 368 256  # time
click 408 176  # Apply
click 361 292  # back into the edited date and time, on the month
shot after

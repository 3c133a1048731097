#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Kalendo, starts it under a private Xvfb display in a directory with a few files, and
# writes a screenshot of the whole screen as a PNG. Usage: scripts/screenshot.sh [OUTPUT.png]
# (default build/kalendo-screenshot.png; BUILD_DIR overrides the build directory build/dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$root/build/kalendo-screenshot.png}")
# shellcheck source=scripts/kalendo-on-xvfb.sh
source "$root/scripts/kalendo-on-xvfb.sh"
xdotool key Down
sleep 1
import -window root "$output"
echo "screenshot: $output"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Kalendo and starts it in the current directory.
# Usage: scripts/run.sh (BUILD_DIR overrides the build directory build/dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${BUILD_DIR:-$root/build/dev}")

"$root/scripts/setup.sh"
(cd "$root" && cmake --preset dev -B "$build_dir" >/dev/null &&
  cmake --build "$build_dir" --target kalendo)
exec "$build_dir/ui/kalendo"

# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the screenshot scripts: builds Kalendo, starts it under a private Xvfb display in a
# scratch directory with a few files (README.TXT stamped 5 March 1996, 14:03:04), and leaves
# `window` naming its window, `work` the scratch directory and DISPLAY set. Everything started
# here ends, and the scratch directory goes, when the sourcing script exits.
# Expects `root` (the source tree) and, optionally, `program_env` (VAR=value words for the
# program alone); BUILD_DIR overrides the build directory build/dev.
build_dir=$(realpath -m "${BUILD_DIR:-$root/build/dev}")

"$root/scripts/setup.sh"
(cd "$root" && cmake --preset dev -B "$build_dir" >/dev/null &&
  cmake --build "$build_dir" --target kalendo)

work=$(mktemp -d)
server_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/Photos 2024" "$work/letters"
for name in README.TXT budget.ods kalendo.cfg notes.md; do touch "$work/$name"; done
touch -d '1996-03-05 14:03:04' "$work/README.TXT"

# -displayfd: the server picks a free display and writes its number into the pipe.
exec {numbers}<> <(:)
Xvfb -displayfd "$numbers" -screen 0 640x480x24 -nolisten tcp 2>/dev/null &
server_pid=$!
read -r -t 10 number <&"$numbers"
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# The journal of the session's Applies stays in the scratch directory, not in the user's state.
(cd "$work" && exec env XDG_STATE_HOME="$work/.state" ${program_env[@]+"${program_env[@]}"} \
  "$build_dir/ui/kalendo") &
program_pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Kalendo$' | head -n 1)
xdotool windowfocus --sync "$window"

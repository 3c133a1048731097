#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the style of every C++ file of the tree: clang-format (.clang-format) must change
# nothing, and clang-tidy (.clang-tidy, with the overrides of tests/ and bench/) must find
# nothing, run in parallel on the compile commands of BUILD_DIR (default build/dev), which must
# be built already, as some headers are generated; they list the fuzz targets' sources in any
# build. Prints every finding and fails on any; safe to run again at any time.
# Usage: scripts/check-style.sh [BUILD_DIR]     (JOBS=N for the number of parallel clang-tidys)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/dev}
folders=(core mask cli ui tests bench fuzz)

mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  sort -z)
echo "check-style: clang-format on ${#files[@]} files"
clang-format --dry-run --Werror "${files[@]}"

if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "check-style: $build_dir/compile_commands.json is missing: build $build_dir first" >&2
  exit 1
fi
# Our sources and headers only: not Qt's generated files in the build, nor anyone else's headers.
ours="^$PWD/($(IFS='|'; echo "${folders[*]}"))/"
echo "check-style: clang-tidy on the sources in $build_dir/compile_commands.json"
# A TEST's body is a function that GoogleTest's macro names, and clang-tidy drops every finding
# at a name spelled in a system header: read as our own headers, its tests are measured too.
run-clang-tidy -p "$build_dir" -j "${JOBS:-$(nproc)}" -quiet -header-filter="$ours" \
  -extra-arg=--no-system-header-prefix=gtest/ "$ours" \
  >"$build_dir/clang-tidy.log" 2>&1 || {
  grep -E -A3 '(warning|error):' "$build_dir/clang-tidy.log" >&2 || cat "$build_dir/clang-tidy.log" >&2
  echo "check-style: clang-tidy found the above (the whole log: $build_dir/clang-tidy.log)" >&2
  exit 1
}
echo "check-style: clean"

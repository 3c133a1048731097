#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up the machine, then builds and runs every test twice (a normal build with warnings as
# errors, and one under AddressSanitizer and UndefinedBehaviorSanitizer), checks the style on the
# normal build, builds the programs and their data once more with plain Make, as a bare
# `cmake -S . -B build` does, checks what the normal build installs with the desktop's own
# validators, builds the Debian package and checks it, then runs every fuzz target for a bounded
# time. Fails on the first failure; passes with any locale or none. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# Under `env -i` bash searches a default PATH of its own but exports none, and cmake, which looks
# itself up on PATH, would then not find its modules.
export PATH

scripts/setup.sh

jobs=$(nproc)
timed() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}
build_and_test() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}
make_build() {
  cmake -S . -B build/make -G "Unix Makefiles" -DKALENDO_BUILD_TESTS=OFF \
    -DKALENDO_BUILD_BENCH=OFF >/dev/null
  cmake --build build/make -j "$jobs" >/dev/null
}
package() {
  cmake --preset package >/dev/null
  cmake --build --preset package -j "$jobs"
  cpack --preset package
  scripts/check-package.sh build/package
}
fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/run-fuzzers.sh build/fuzz
}

timed "dev build and tests" build_and_test dev
timed "style" scripts/check-style.sh build/dev
timed "asan build and tests" build_and_test asan
timed "plain Make build of the programs and data" make_build
timed "installed files" scripts/check-install.sh build/dev
timed "package" package
timed "fuzzing" fuzz

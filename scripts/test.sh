#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice (a normal build with warnings as
# errors, and one under AddressSanitizer and UndefinedBehaviorSanitizer), checks what the normal
# build installs with the desktop's own validators, builds the Debian package and checks it, then
# runs every fuzz target for a bounded time. Fails on the first failure. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
for preset in dev asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== installed files"
scripts/check-install.sh build/dev

echo "== package"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"
cpack --preset package
scripts/check-package.sh build/package

echo "== fuzzing"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/run-fuzzers.sh build/fuzz

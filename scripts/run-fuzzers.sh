#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target of a fuzz build side by side for FUZZ_SECONDS (default 25) each, from
# its seed corpus, and fails when any of them finds a crash, a leak or a sanitizer report.
# Usage: scripts/run-fuzzers.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run-fuzzers.sh BUILD_DIR}" && pwd)
seconds=${FUZZ_SECONDS:-25}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t targets < <(grep -v '^$' "$build/fuzzers.txt")
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets in $build" >&2
  exit 1
fi

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  # New inputs go to a scratch corpus; the committed seeds are only read.
  (cd "$work/$target" && ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work/$target" "$source_dir/fuzz/corpus/$target" \
    >"$work/$target.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/${targets[$i]}.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz ${targets[$i]}: ok, $runs runs in ${seconds}s"
  else
    failed=$((failed + 1))
    echo "fuzz ${targets[$i]}: FAILED"
    tail -n 60 "$work/${targets[$i]}.log"
  fi
done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]

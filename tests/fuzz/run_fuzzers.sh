#!/usr/bin/env bash
# Runs every libFuzzer executable of a fuzz build for a bounded time.
#
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS_PER_TARGET
#
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>). A
# finding stops the run with a non-zero status and leaves its input in
# tests/fuzz/regressions/<target>/, where the ordinary tests replay it once it
# is committed.
set -euo pipefail

build=${1:?usage: run_fuzzers.sh BUILD_DIR SECONDS_PER_TARGET}
seconds=${2:?usage: run_fuzzers.sh BUILD_DIR SECONDS_PER_TARGET}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for seeds in "$here"/corpus/*/; do
  target=$(basename "$seeds")
  fuzzer="$build/tests/fuzz/fuzz_$target"
  regressions="$here/regressions/$target"
  mkdir -p "$work/$target" "$regressions"
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$regressions/" "$work/$target" "$seeds" \
    >"$work/$target.log" 2>&1; then
    status=1
    echo "fuzz_$target: FINDING; its input is in $regressions/"
    grep -E 'check failed|ERROR|SUMMARY' "$work/$target.log" | head -n 20 || true
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  echo "fuzz_$target: $runs inputs in ${seconds}s, no finding"
done
exit "$status"

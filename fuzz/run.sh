#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each of them, side by side, for
# the given number of seconds (30 by default), starting from the seeds in
# fuzz/seeds/. A finding is kept under the build tree and fails the run.
#
#   bash fuzz/run.sh          # about 30 s, as the test command does
#   bash fuzz/run.sh 3600     # an hour each
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${FUZZ_BUILD_DIR:-build/fuzz}
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

findings="$build/findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pids=()
targets=()
for seeds in fuzz/seeds/*/; do
  target=$(basename "$seeds")
  mkdir -p "$work/$target"
  # Each pass is given a second; one that takes longer is a finding too.
  "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 \
    "$work/$target" "$seeds" >"$work/$target.log" 2>&1 &
  pids+=($!)
  targets+=("$target")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/${targets[$i]}.log")
    echo "fuzz ${targets[$i]}: no finding in ${runs:-?} runs"
  else
    failed=$((failed + 1))
    echo "fuzz ${targets[$i]}: FINDING (inputs in $findings)"
    grep -v '^#[0-9]\|^INFO\|^"\|^\s*NEW_FUNC' "$work/${targets[$i]}.log" | head -40
  fi
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]

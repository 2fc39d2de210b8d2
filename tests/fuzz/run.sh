#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time (seconds, default
# 60) from the seed corpus; exits non-zero on any finding. New corpus entries
# and crash inputs go to a temporary folder, which is kept when one is found.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-fuzz-XXXXXX")
for target in engine rate container; do
    mkdir -p "$work/$target"
    if ! "$root/build/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$work/$target" "$root/tests/fuzz/corpus/$target" \
        >"$work/$target.log" 2>&1; then
        tail -n 40 "$work/$target.log"
        echo "${target}_fuzz found a fault; its input and log are in $work"
        exit 1
    fi
    grep -E 'stat::number_of_executed_units' "$work/$target.log" | sed "s/^/${target}_fuzz: /"
done
rm -rf "$work"

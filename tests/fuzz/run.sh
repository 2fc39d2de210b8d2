#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time (seconds, default
# 60) from the seed corpus; exits non-zero on any finding. New corpus entries
# and crash inputs go to a temporary folder, which is kept when one is found.
# Each target runs on one core: as many run at once as there are cores, so
# that each gets the whole of one.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-fuzz-XXXXXX")
targets=(engine rate container state)
fuzz() { # target: its exit status goes into a file
    local status=0
    mkdir -p "$work/$1"
    "$root/build/fuzz/${1}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$1-" "$work/$1" "$root/tests/fuzz/corpus/$1" \
        >"$work/$1.log" 2>&1 || status=$?
    echo "$status" >"$work/$1.status"
}
at_once=$(nproc)
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$at_once" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz "$target" &
    running=$((running + 1))
done
wait || true
found=0
for target in "${targets[@]}"; do
    if [ "$(cat "$work/$target.status" 2>/dev/null)" != 0 ]; then
        tail -n 40 "$work/$target.log"
        echo "${target}_fuzz found a fault; its input and log are in $work"
        found=1
    fi
    grep -E 'stat::number_of_executed_units' "$work/$target.log" | sed "s/^/${target}_fuzz: /"
done
[ "$found" -eq 0 ] || exit 1
rm -rf "$work"

#!/usr/bin/env bash
# Times each kernel this CPU runs at each frame width, 1 MiB of output at a
# time, by both rules, against memcpy of the same output, as pairs of whole
# runs (bench/pairs.sh: A B A B, the median of the pairs' ratios), and
# prints one Markdown table of the ratios: the time of a case over memcpy's.
# Usage: bench/memory-pairs.sh [-p CPU] [-n PAIRS] [rate...]
#   rates as FROM:TO (default 8000:44100 44100:48000 11025:44100)
set -euo pipefail
cpu=2 pairs=7
while getopts p:n: opt; do
    case $opt in
    p) cpu=$OPTARG ;;
    n) pairs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(8000:44100 44100:48000 11025:44100)
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target pointup pointup-memory >/dev/null
bin=$root/build/release/pointup-memory
mapfile -t kernels < <("$root/build/release/pointup" --kernels)

# About a tenth of a second of memcpy's at 1 MiB a call.
calls=4000
ratio() { # case...
    "$root/bench/pairs.sh" -n "$pairs" -p "$cpu" "$bin" "$@" "$calls" \
        --vs "$bin" memcpy "$2" "$3" "$4" - "$calls" |
        awk '$1 == "A/B" && $2 == "wall" { printf "%.2f×", $3 }'
}

echo "| kernel | frame | rate | 16.16 | exact |"
echo "|---|---|---|---|---|"
for k in "${kernels[@]}"; do
    for frame in 1 2 3 4 8; do
        for rate in "${rates[@]}"; do
            from=${rate%:*} to=${rate#*:}
            echo "| $k | $frame | $from→$to | $(ratio "$k" "$frame" "$from" "$to" fixed) |" \
                "$(ratio "$k" "$frame" "$from" "$to" exact) |"
        done
    done
done

#!/usr/bin/env bash
# Runs pointup-memory (each kernel and frame width against memcpy, in memory)
# for this tree and, with -b REV, for an earlier revision, in turn for the
# given rounds, and prints one Markdown table of the medians side by side.
# Usage: bench/memory.sh [-b REV] [rounds]   (default 3 rounds)
set -euo pipefail
before=""
while getopts b: opt; do
    case $opt in
    b) before=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
rounds=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)

cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target pointup-memory >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=("now|$root/build/release/pointup-memory")
if [ -n "$before" ]; then
    mkdir "$work/before-src"
    git -C "$root" archive "$before" | tar -x -C "$work/before-src"
    (cd "$work/before-src" && cmake --preset release >/dev/null &&
        cmake --build build/release --target pointup-memory >/dev/null)
    runs+=("before|$work/before-src/build/release/pointup-memory")
fi

# Each run prints the same rows in the same order: row n of one run is the
# cell of row n of every other.
for ((r = 0; r < rounds; r++)); do
    for run in "${runs[@]}"; do
        "${run#*|}" | tail -n +3 >"$work/${run%%|*}.$r"
    done
done

awk -F'|' -v rounds="$rounds" -v before="$before" '
function median(list, n,    v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
            t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
        }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
{
    run = FILENAME; sub(/.*\//, "", run); sub(/\..*/, "", run)
    row = FNR
    if (run == "now") label[row] = "|" $2 "|" $3 "|" $4 "|" $5 "|"
    speed[run, row] = speed[run, row] " " $6
    ratio[run, row] = ratio[run, row] " " $7
    if (row > rows) rows = row
}
END {
    head = "| kernel | frame | rate | output | GB/s (× memcpy) |"
    rule = "|---|---|---|---|---|"
    if (before != "") { head = head " before |"; rule = rule "---|" }
    print head; print rule
    for (row = 1; row <= rows; row++) {
        line = label[row]
        line = line sprintf(" %.2f (%.2f×) |", median(speed["now", row]), median(ratio["now", row]))
        if (before != "")
            line = line sprintf(" %.2f (%.2f×) |", median(speed["before", row]),
                                median(ratio["before", row]))
        print line
    }
}' "$work"/now.* ${before:+"$work"/before.*}

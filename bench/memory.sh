#!/usr/bin/env bash
# Runs pointup-memory (each kernel and frame width against memcpy, in memory)
# for this tree and, with -b REV, for an earlier revision, in turn for the
# given rounds, and prints one Markdown table of the medians side by side:
# GB/s of output and the time per byte against memcpy's, by both rules.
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
    "$root/bench/before.sh" "$before" "$work/before-src" pointup-memory
    runs+=("before|$work/before-src/build/release/pointup-memory")
fi

# A row is named by its kernel (as it names itself: a width a kernel has
# no loop for prints the portable one's row), frame, rate and size; the
# revisions may differ in their kernels, so rows are matched by name.
for ((r = 0; r < rounds; r++)); do
    for run in "${runs[@]}"; do
        "${run#*|}" | grep -v '^|---' >"$work/${run%%|*}.$r"
    done
done

awk -F'|' -v before="$before" '
function median(list,    v, n, i, j, t) {
    n = split(list, v, " ")
    if (n == 0)
        return ""
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
            t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
        }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function cell(run, key, rule,    m) {
    m = median(speed[run, key, rule])
    return m == "" ? " — |" : sprintf(" %.2f (%.2f×) |", m, median(ratio[run, key, rule]))
}
# A revision whose table gave the share of memcpy speed, and exact against
# 16.16, has its columns turned into times against the time of memcpy.
FNR == 1 { shares = $0 ~ /16\.16.s time/; next }
{
    run = FILENAME; sub(/.*\//, "", run); sub(/\..*/, "", run)
    key = "|" $2 "|" $3 "|" $4 "|" $5 "|"
    if (run == "now" && !(key in seen)) { seen[key] = 1; order[++rows] = key }
    fixed = shares ? 1 / $7 : $7
    exact = shares && $10 != "" ? $10 / $7 : $10
    speed[run, key, 1] = speed[run, key, 1] " " $6
    ratio[run, key, 1] = ratio[run, key, 1] " " fixed
    speed[run, key, 2] = speed[run, key, 2] " " $9
    ratio[run, key, 2] = ratio[run, key, 2] " " exact
}
END {
    head = "| kernel | frame | rate | output | 16.16: GB/s (× memcpy\047s time) | exact |"
    rule = "|---|---|---|---|---|---|"
    if (before != "") { head = head " before: 16.16 | exact |"; rule = rule "---|---|" }
    print head; print rule
    for (i = 1; i <= rows; i++) {
        line = order[i] cell("now", order[i], 1) cell("now", order[i], 2)
        if (before != "")
            line = line cell("before", order[i], 1) cell("before", order[i], 2)
        print line
    }
}' "$work"/now.* ${before:+"$work"/before.*}

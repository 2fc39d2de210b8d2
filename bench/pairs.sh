#!/usr/bin/env bash
# Times two commands as pairs of whole runs, A B A B ..., after one run of
# each that is not counted, and prints the median wall seconds of each and
# the medians of the pairs' ratios, wall and CPU: pairing keeps a ratio
# meaningful where the machine's speed drifts from run to run. Their
# output is thrown away.
# Usage: bench/pairs.sh [-n PAIRS] [-p CPU] A [ARG...] --vs B [ARG...]
#   (default 7 pairs; -p pins both to one processor with taskset)
# Prints:  A wall s MEDIAN / B wall s MEDIAN / A/B wall MEDIAN / A/B cpu MEDIAN
set -euo pipefail
pairs=7 pin=()
while getopts n:p: opt; do
    case $opt in
    n) pairs=$OPTARG ;;
    p) pin=(taskset -c "$OPTARG") ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
a=() b=()
while [ $# -gt 0 ] && [ "$1" != --vs ]; do
    a+=("$1")
    shift
done
if [ $# -lt 2 ] || [ ${#a[@]} -eq 0 ]; then
    echo "usage: pairs.sh [-n PAIRS] [-p CPU] A [ARG...] --vs B [ARG...]" >&2
    exit 2
fi
shift
b=("$@")

# Wall and CPU (user + system) seconds of one run: bash's own timing.
run() {
    local TIMEFORMAT='%R %U %S' t
    t=$({ time "${pin[@]}" "$@" >/dev/null 2>&1 </dev/null; } 2>&1) || {
        echo "pairs.sh: $* failed" >&2
        exit 1
    }
    echo "$t" | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run "${a[@]}" >/dev/null
run "${b[@]}" >/dev/null
rows=()
for _ in $(seq "$pairs"); do
    rows+=("$(run "${a[@]}") $(run "${b[@]}")")
done
# Each row: A's wall and CPU, B's wall and CPU. The median of field n, or
# of field n over field d.
column() { # n [d]
    printf '%s\n' "${rows[@]}" |
        awk -v n="$1" -v d="${2:-0}" '{ print d == 0 ? $n : ($d > 0 ? $n / $d : 0) }' | median
}
echo "A wall s $(column 1)"
echo "B wall s $(column 3)"
echo "A/B wall $(column 1 3)"
echo "A/B cpu $(column 2 4)"

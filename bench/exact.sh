#!/usr/bin/env bash
# Times --exact against the 16.16 step on 20 MB of 16-bit stereo
# (8000→44100, 44100→48000), decimation by --exact (44100→8363) against the
# I/O floor, and FFmpeg's point settings against --exact on the same WAV
# (44100→96000). Every round runs each command once, in turn, starting one
# further on each time; prints the medians and the ratios.
# Usage: bench/exact.sh [-d DIR] [rounds]   (default 11 rounds)
set -euo pipefail
dir=""
while getopts d: opt; do
    case $opt in
    d) dir=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
rounds=${1:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target pointup pointup-floor >/dev/null
work=$(mktemp -d "${dir:-${TMPDIR:-/tmp}}/pointup-exact-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 20000000 /dev/urandom >in.raw
p="$build/pointup -c 2 -b 16"
$p --exact in.raw down.raw 44100 8363
cmds=("exact 8000→44100|$p --exact in.raw out-a.raw 8000 44100"
    "step 8000→44100|$p in.raw out-b.raw 8000 44100"
    "exact 44100→48000|$p --exact in.raw out-c.raw 44100 48000"
    "step 44100→48000|$p in.raw out-d.raw 44100 48000"
    "exact 44100→8363|$p --exact in.raw out-e.raw 44100 8363"
    "floor 44100→8363|$build/pointup-floor in.raw out-f.raw 20000000 $(stat -c %s down.raw)")
if command -v ffmpeg >/dev/null && command -v sox >/dev/null; then
    sox -r 44100 -e signed -b 16 -c 2 -t raw in.raw in.wav
    cmds+=("exact WAV 44100→96000|$build/pointup --exact -r 96000 in.wav out-g.wav"
        "FFmpeg point 44100→96000|ffmpeg -v error -y -i in.wav -af aresample=96000:filter_size=1:phase_shift=0:linear_interp=0 -c:a pcm_s16le out-h.wav")
fi
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A wall=()
for ((r = 0; r < rounds; r++)); do
    for ((c = 0; c < ${#cmds[@]}; c++)); do
        line=${cmds[(r + c) % ${#cmds[@]}]}
        rm -f out-*
        TIMEFORMAT=%R
        t=$({ time sh -c "${line#*|}" </dev/null >/dev/null 2>&1; } 2>&1)
        wall[${line%%|*}]+="$t "
    done
done
m() { tr ' ' '\n' <<<"${wall[$1]}" | grep . | median; }
echo "on $(stat -f -c %T .), $rounds rounds (medians, s):"
for ((c = 0; c < ${#cmds[@]}; c += 2)); do
    a=${cmds[c]%%|*} b=${cmds[c + 1]%%|*}
    awk -v a="$a" -v b="$b" -v x="$(m "$a")" -v y="$(m "$b")" \
        'BEGIN { printf "%s %.4f, %s %.4f: %.2f×\n", a, x, b, y, x / y }'
done

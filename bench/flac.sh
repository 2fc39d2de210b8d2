#!/usr/bin/env bash
# FLAC to FLAC: the tool against libFLAC's own decode and encode of the
# same output (flac -d -c OUT | flac -c -, at the same level) and against
# FFmpeg's point settings FLAC to FLAC, timed in pairs (bench/pairs.sh).
# Usage: bench/flac.sh [seconds of audio] [pairs]   (default 120, 9)
set -euo pipefail
seconds=${1:-120}
pairs=${2:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target pointup >/dev/null
tool=$root/build/release/pointup
work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-flac-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -n -r 44100 -b 16 -c 2 in.wav synth "$seconds" pinknoise
flac -s -5 in.wav -o in.flac
"$tool" -r 48000 in.flac out.flac
echo "== the tool, 44100 -> 48000, against flac -d -c out.flac | flac -5 -c -"
"$root/bench/pairs.sh" -n "$pairs" "$tool" -r 48000 in.flac "$work/again.flac" \
    --vs sh -c 'flac -s -d -c out.flac | flac -s -5 -c - >/dev/null'
echo "== the tool against FFmpeg's point settings, FLAC to FLAC"
"$root/bench/pairs.sh" -n "$pairs" "$tool" -r 48000 in.flac "$work/again.flac" \
    --vs ffmpeg -v error -y -i in.flac \
    -af aresample=48000:filter_size=1:phase_shift=0:linear_interp=0 -c:a flac "$work/ffmpeg.flac"

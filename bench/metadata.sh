#!/usr/bin/env bash
# Times a WAV with metadata (tags, bext, iXML before the data; 200 cue
# points with their regions, a loop and peaks after it) against the same
# audio without, 16-bit stereo 44100→48000 on 20 MB, and both against the
# I/O floor (pointup-floor, the bytes of the metadata output). Every round
# runs each command once, in turn, starting one further on each time.
# Usage: bench/metadata.sh [-d DIR] [rounds]   (default 11 rounds)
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
work=$(mktemp -d "${dir:-${TMPDIR:-/tmp}}/pointup-metadata-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 20000000 /dev/urandom >audio.raw
python3 - <<'PY'
import struct
def chunk(id, body):
    return id + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
def wav(before, after):
    fmt = struct.pack('<HHIIHH', 1, 2, 44100, 44100 * 4, 4, 16)
    body = b'WAVE' + chunk(b'fmt ', fmt) + before + chunk(b'data', audio) + after
    return b'RIFF' + struct.pack('<I', len(body)) + body
audio = open('audio.raw', 'rb').read()
frames = len(audio) // 4
info = b'INFO' + chunk(b'INAM', b'a take\0') + chunk(b'ISFT', b'a recorder\0')
bext = bytearray(602)
bext[338:346] = struct.pack('<Q', 44100 * 3600)
cues = 200
cue = struct.pack('<I', cues) + b''.join(
    struct.pack('<II4sIII', i + 1, i * 20000, b'data', 0, 0, i * 20000) for i in range(cues))
adtl = b'adtl' + b''.join(
    chunk(b'ltxt', struct.pack('<II4sHHHH', i + 1, 1000, b'rgn ', 0, 0, 0, 0)) for i in range(cues))
smpl = struct.pack('<9I', 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 1, 0, 1000, frames - 1, 0, 0)
peak = struct.pack('<II', 1, 0) + struct.pack('<fIfI', 1.0, 5, 1.0, 7)
before = (chunk(b'fact', struct.pack('<I', frames)) + chunk(b'bext', bytes(bext)) + chunk(b'LIST', info)
          + chunk(b'iXML', b'<BWFXML/>'))
after = chunk(b'cue ', cue) + chunk(b'LIST', adtl) + chunk(b'smpl', smpl) + chunk(b'PEAK', peak)
open('plain.wav', 'wb').write(wav(b'', b''))
open('meta.wav', 'wb').write(wav(before, after))
PY
"$build/pointup" -r 48000 meta.wav meta-out.wav
out_bytes=$(stat -c %s meta-out.wav)
in_bytes=$(stat -c %s meta.wav)
cmds=("metadata|$build/pointup -r 48000 meta.wav out-meta.wav"
    "plain|$build/pointup -r 48000 plain.wav out-plain.wav"
    "floor|$build/pointup-floor meta.wav out-floor.raw $in_bytes $out_bytes")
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
meta=$(m metadata) plain=$(m plain) floor=$(m floor)
echo "on $(stat -f -c %T .), $rounds rounds: metadata $meta s, plain $plain s, floor $floor s"
awk -v a="$meta" -v b="$plain" -v f="$floor" \
    'BEGIN { printf "metadata / plain %.2f×, metadata / floor %.2f×\n", a / b, a / f }'

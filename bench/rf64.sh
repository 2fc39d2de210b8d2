#!/usr/bin/env bash
# Converts a sparse WAV whose output passes 4 GiB, end to end, from a file
# and from a pipe, and checks what other readers make of the result: RF64
# with its sizes in ds64, every frame there, the last ones as held.
# Usage: bench/rf64.sh [POINTUP] [DIR]   (default build/release/pointup, a
# new folder under $TMPDIR or /tmp; it needs about 7 GB free for a moment).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$root/build/release/pointup}")
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/pointup-rf64-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# 8-bit mono at 22050 Hz, 2^31 + 2 frames doubled: 2^32 + 4 bytes of data,
# past what a 32-bit size counts. Sparse, but for its last two frames.
frames=$((2 ** 31 + 2))
python3 - "$frames" <<'PY'
import struct, sys
frames = int(sys.argv[1])
fmt = struct.pack('<HHIIHH', 1, 1, 22050, 22050, 1, 8)
header = b'RIFF' + struct.pack('<I', 4 + 24 + 8 + frames) + b'WAVE'
header += b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', frames)
with open('in.wav', 'wb') as f:
    f.write(header)
    f.truncate(len(header) + frames - 2)
    f.seek(len(header) + frames - 2)
    f.write(b'\x11\x22')
PY

want=$((2 * frames))
check() { # file what
    local file=$1 what=$2 size data
    size=$(stat -c %s "$file")
    [ "$(head -c 4 "$file")" = RF64 ] || { echo "$what: not RF64"; exit 1; }
    # ds64's data size, at 28 after the RIFF header and the chunk's own.
    data=$(od -An -tu8 -j28 -N8 "$file" | tr -d ' ')
    [ "$data" = "$want" ] || { echo "$what: ds64 says $data bytes, not $want"; exit 1; }
    [ "$(tail -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 11112222 ] ||
        { echo "$what: the last frames are not as held"; exit 1; }
    if command -v sndfile-info >/dev/null; then
        sndfile-info "$file" | grep -q "Frames *: $want\$" ||
            { echo "$what: libsndfile does not read $want frames"; exit 1; }
    fi
    if command -v ffprobe >/dev/null; then
        [ "$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$file")" = "$want" ] ||
            { echo "$what: ffprobe does not read $want frames"; exit 1; }
    fi
    echo "$what: RF64, $want frames, $size bytes"
}

start=$(date +%s)
"$tool" -r 44100 in.wav out.wav
check out.wav "file to file"
rm out.wav
cat in.wav | "$tool" -r 44100 - out.wav
check out.wav "pipe to file"
echo "both in $(($(date +%s) - start)) s"

#!/bin/sh
# The library's examples, built and run as a user would: the C and the
# Python stream converters over the shipped tone and a stereo file made
# here, against the tool's own output for the same frames and rates.
# Usage: tests/examples.sh POINTUP STREAM PYTHON LIBRARY
set -eu
tool=$1
stream=$2
python=$3
library=$4
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-examples-XXXXXX")
trap 'rm -rf "$work"' EXIT
tone=$root/examples/tone-8000.raw
# 16-bit stereo: the tone's bytes, four to a frame.
cat "$tone" "$tone" "$tone" "$tone" >"$work/stereo.raw"
check() { # what, then the command that makes out.raw from in; wanted.raw made
    if ! cmp -s "$work/out.raw" "$work/wanted.raw"; then
        echo "$1: the output differs from the tool's"
        exit 1
    fi
    echo "$1: $(wc -c <"$work/out.raw") bytes as the tool makes them"
}
"$tool" "$tone" "$work/wanted.raw" 8000 44100
"$stream" 1 8000 44100 <"$tone" >"$work/out.raw"
check "stream.c, 8000 to 44100"
"$tool" --exact -c 2 -b 16 "$work/stereo.raw" "$work/wanted.raw" 22050 8000
"$stream" 4 22050 8000 exact <"$work/stereo.raw" >"$work/out.raw"
check "stream.c, 16-bit stereo, 22050 to 8000 exactly"
if "$python" -c 'import numpy' 2>/dev/null; then
    export POINTUP_LIBRARY="$library" PYTHONPATH="$root/python"
    "$tool" "$tone" "$work/wanted.raw" 8000 44100
    "$python" "$root/examples/stream.py" 1 8000 44100 <"$tone" >"$work/out.raw"
    check "stream.py, 8000 to 44100"
    "$tool" --exact -c 2 -b 16 "$work/stereo.raw" "$work/wanted.raw" 22050 8000
    "$python" "$root/examples/stream.py" 4 22050 8000 exact <"$work/stereo.raw" >"$work/out.raw"
    check "stream.py, 16-bit stereo, 22050 to 8000 exactly"
fi

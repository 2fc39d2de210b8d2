#!/bin/sh
# The Windows tool under wine, on standard streams that a shell opened: wine
# cannot tell their volume, so the tool must find them by file ID and refuse
# when one may be the other file, yet convert when they differ.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
# 1000 bytes; 8000 -> 44100 (step 11888) gives ceil(1000 * 65536 / 11888).
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%c", 65 + (i * 7) % 26 }' >in.raw
cp in.raw keep.raw
wanted=5513
passed=0
failed=0
verdict() {
    if [ "$1" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $2"; fi
}

wine "$tool" - in.raw 8000 <in.raw >/dev/null 2>&1
status=$?
[ $status = 2 ] && cmp -s in.raw keep.raw && verdict ok || verdict no "- in.raw <in.raw: status $status"

cp keep.raw grow.raw
timeout 60 wine "$tool" grow.raw - 8000 >>grow.raw 2>/dev/null
status=$?
[ $status = 2 ] && cmp -s grow.raw keep.raw && verdict ok || verdict no "grow.raw - >>grow.raw: status $status"

wine "$tool" in.raw ref.raw 8000
wine "$tool" in.raw - 8000 >out.raw
status=$?
[ $status = 0 ] && [ "$(wc -c <out.raw)" -eq $wanted ] && cmp -s out.raw ref.raw && verdict ok ||
    verdict no "in.raw - >out.raw: status $status"

wine "$tool" - out2.raw 8000 <in.raw
status=$?
[ $status = 0 ] && cmp -s out2.raw ref.raw && verdict ok || verdict no "- out2.raw <in.raw: status $status"

echo "$passed passed, $failed failed"
[ $failed = 0 ]

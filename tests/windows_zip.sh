#!/bin/sh
# The Windows zip as a user meets it: unpacked anywhere, a C program built
# with its pkg-config file and import library, and one with its static
# library, each run under wine with the DLL beside the first.
# Usage: tests/windows_zip.sh ZIP (needs unzip, pkg-config, MinGW-w64, wine)
set -eu
zip=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
cc=x86_64-w64-mingw32-gcc-posix
work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-zip-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unzip -q "$zip"
# Only the zip's .pc file, not the build machine's.
export PKG_CONFIG_LIBDIR="$work/lib/pkgconfig"
# shellcheck disable=SC2046 # pkg-config's flags are words
"$cc" -std=c99 -o shared.exe "$root/tests/consumer/main.c" $(pkg-config --cflags --libs pointup)
# shellcheck disable=SC2046
"$cc" -std=c99 -DPOINTUP_STATIC -o static.exe "$root/tests/consumer/main.c" \
    $(pkg-config --cflags pointup) "$(pkg-config --variable=libdir pointup)/libpointup.a"
# The program exports nothing, and the import library is the DLL's.
if x86_64-w64-mingw32-objdump -p pointup.exe | grep -q 'Export Address Table'; then
    echo "pointup.exe exports names"
    exit 1
fi
x86_64-w64-mingw32-objdump -p shared.exe | grep -q 'DLL Name: pointup.dll' ||
    { echo "shared.exe does not import from pointup.dll"; exit 1; }
version=$(sed -n 's/^Version: //p' lib/pkgconfig/pointup.pc)
want="1 2 1 2 3 4 3 4 5 6 $version"
for program in shared.exe static.exe; do
    got=$(wine "./$program" </dev/null 2>/dev/null | tr -d '\r')
    [ "$got" = "$want" ] || { echo "$program printed '$got', not '$want'"; exit 1; }
    echo "$program: $got"
done

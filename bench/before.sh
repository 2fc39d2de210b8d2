#!/usr/bin/env bash
# Builds the given targets of an earlier revision in a folder of their own,
# for the benchmarks' "before" figures.
# Usage: bench/before.sh REV DIR TARGET...   (the binaries land in DIR/build/release)
set -euo pipefail
rev=$1 dir=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir "$dir"
git -C "$root" archive "$rev" | tar -x -C "$dir"
cd "$dir"
cmake --preset release >/dev/null
cmake --build build/release --target "$@" >/dev/null

#!/bin/sh
# `pip install .` as a Python user runs it, offline, in a fresh venv (over
# the system's setuptools and wheel, which the build takes): the
# project's Python files copied to a folder of their own (so that no build
# lands in the tree), installed, then asked for its version and run over
# the library of this build. Exits 77 (skipped) without venv and pip.
# Usage: python/tests/pip_install.sh PYTHON LIBRARY
set -eu
python=$1
library=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-pip-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv" >/dev/null 2>&1 || { echo "no venv with pip here"; exit 77; }
"$work/venv/bin/python" -c "import setuptools, wheel" 2>/dev/null || { echo "no setuptools and wheel for a venv"; exit 77; }
mkdir -p "$work/src/python" "$work/src/resample/include"
cp "$root/pyproject.toml" "$root/setup.py" "$root/README.md" "$work/src/"
cp -r "$root/python/pointup" "$work/src/python/"
cp -r "$root/resample/include/pointup" "$work/src/resample/include/"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/src"
version=$(sed -n 's/^#define POINTUP_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' \
    "$root/resample/include/pointup/pointup.h" | paste -sd.)
cd "$work"
got=$(POINTUP_LIBRARY=$library "$work/venv/bin/python" -c '
import importlib.metadata, pathlib, pointup
where = pathlib.Path(pointup.__file__).parent
assert (where / "py.typed").exists() and (where / "__init__.pyi").exists()
print(importlib.metadata.version("pointup"), pointup.__version__, pointup.hold(b"ab", 1, 2).decode())')
[ "$got" = "$version $version aabb" ] || { echo "got '$got', not '$version $version aabb'"; exit 1; }
echo "$got"

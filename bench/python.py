#!/usr/bin/python3
"""Times pointup.hold on 10 M frames of int16 stereo, 44100 to 48000, against
one call of the C library (memory to memory, no Python in between) into a
new buffer, as hold's is, and into one written before, whose pages are
there already: medians of ROUNDS rounds, each timing all three in turn.
Usage: bench/python.py [rounds]   (the release build's library, or
POINTUP_LIBRARY's)."""

import ctypes
import os
import pathlib
import statistics
import sys
import time

root = pathlib.Path(__file__).resolve().parents[1]
os.environ.setdefault("POINTUP_LIBRARY", str(root / "build/release/libpointup.so"))
sys.path.insert(0, str(root / "python"))

import numpy as np  # noqa: E402

import pointup  # noqa: E402

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 11
x = np.random.default_rng(1).integers(-32768, 32767, size=(10_000_000, 2), dtype=np.int16)
lib = pointup._lib
step = pointup._step(44100, 48000)
count = lib.pointup_output_frames(len(x), step)
out = np.empty((count, 2), np.int16)


def library(into):
    state = pointup._start(step, 4)
    used = ctypes.c_size_t(0)
    lib.pointup_process(state, x.ctypes.data, len(x), ctypes.byref(used), into.ctypes.data, count)


def fresh():
    library(np.empty((count, 2), np.int16))


def warm():
    library(out)


def module():
    pointup.hold(x, 44100, 48000)


calls = (("module", module), ("fresh", fresh), ("warm", warm))
times = {name: [] for name, _ in calls}
for r in range(rounds):
    for name, call in calls[r % 3:] + calls[: r % 3]:
        start = time.perf_counter()
        call()
        times[name].append(time.perf_counter() - start)
m, f, w = (statistics.median(times[name]) for name, _ in calls)
head = pointup.hold(x[:1000], 44100, 48000)
assert np.array_equal(head, out[: len(head)]), "the module and the library differ"
print(f"pointup.hold {m * 1000:.1f} ms; the library into a new buffer {f * 1000:.1f} ms "
      f"({m / f:.2f}x), into one written before {w * 1000:.1f} ms ({m / w:.2f}x)")

#!/usr/bin/env python3
"""Writes a 440 Hz tone to standard output as a live source would: unsigned
8-bit mono at 8000 Hz, 800 samples every 100 ms, for `seconds` (default 5).
Usage: python3 examples/writer.py [seconds] | pointup - - 8000 48000 | ..."""
import math
import sys
import time

RATE, PIECE = 8000, 800
seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
start = time.monotonic()
for k in range(int(seconds * RATE / PIECE)):
    time.sleep(max(0.0, start + k * PIECE / RATE - time.monotonic()))
    piece = bytes(128 + round(63 * math.sin(2 * math.pi * 440 * n / RATE))
                  for n in range(k * PIECE, (k + 1) * PIECE))
    sys.stdout.buffer.write(piece)
    sys.stdout.buffer.flush()

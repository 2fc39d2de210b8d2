#!/usr/bin/env python3
"""Writes tone-8000.raw: one second of a 440 Hz sine at 8000 Hz, unsigned 8-bit."""
import math

# Half scale around unsigned silence (128).
data = bytes(128 + round(63 * math.sin(2 * math.pi * 440 * n / 8000)) for n in range(8000))
with open("tone-8000.raw", "wb") as f:
    f.write(data)

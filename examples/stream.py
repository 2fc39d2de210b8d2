#!/usr/bin/env python3
"""A stream converter over the Python module: raw frames of FRAME bytes on
standard input held from FROM to TO frames a second (by the exact rule with
a fourth argument, "exact") onto standard output, each piece as it comes.
Usage: python3 examples/stream.py FRAME FROM TO [exact] <in.raw >out.raw"""
import sys

import pointup


def main(frame, from_rate, to_rate, exact=""):
    frame = int(frame)
    r = pointup.Resampler(int(from_rate), int(to_rate), exact=exact == "exact")
    rest = b""
    while True:
        piece = sys.stdin.buffer.read1(1 << 16)
        if not piece:
            break
        piece = rest + piece
        whole = len(piece) - len(piece) % frame
        rest = piece[whole:]
        if frame == 1:
            sys.stdout.buffer.write(r.process(piece[:whole]))
        else:
            import numpy
            frames = numpy.frombuffer(piece[:whole], numpy.uint8).reshape(-1, frame)
            sys.stdout.buffer.write(r.process(frames).tobytes())
        sys.stdout.buffer.flush()


if __name__ == "__main__":
    if not 4 <= len(sys.argv) <= 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])

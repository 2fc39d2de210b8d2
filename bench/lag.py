#!/usr/bin/env python3
"""Live lag: feeds a filter 8000 B/s in 800-byte pieces and times, for each
piece, how long after its write all the output it determines has arrived.

Usage: bench/lag.py [seconds] (default 10). Prints one Markdown table: median
and maximum lag per command, pointup through a pipe and through a FIFO, `cat`
for the pipe's own delay, and the peers where they are installed. A peer that
filters needs input ahead of its output; its figure is the time until its
output reaches the length at the new rate of all the input written so far.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PIECE = 800
PERIOD = 0.1
FROM, TO = 8000, 44100
STEP = FROM * 65536 // TO


def pointup_due(m):
    # The outputs whose position lies before input sample m.
    return (m * 65536 + STEP - 1) // STEP


def streamed_wav_header():
    """The header of an 8-bit mono WAV of unknown length, as written into a pipe."""
    fmt = (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + FROM.to_bytes(4, "little") + \
        FROM.to_bytes(4, "little") + (1).to_bytes(2, "little") + (8).to_bytes(2, "little")
    return b"RIFF\xff\xff\xff\xffWAVEfmt " + len(fmt).to_bytes(4, "little") + fmt + \
        b"data\xff\xff\xff\xff"


def measure(argv, due, seconds, fifo=None, head=b""):
    """Lags in seconds, one per piece; `head` goes first, before the pieces."""
    pieces = int(seconds / PERIOD)
    data = bytes((i * 151 + 13) & 0xFF for i in range(PIECE))
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL if fifo else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    sink = os.open(fifo, os.O_WRONLY) if fifo else proc.stdin.fileno()
    arrivals = []  # (time, total bytes so far)

    def reader():
        total = 0
        while True:
            chunk = os.read(proc.stdout.fileno(), 1 << 20)
            if not chunk:
                return
            total += len(chunk)
            arrivals.append((time.monotonic(), total))

    t = threading.Thread(target=reader)
    t.start()
    writes = []
    if head:
        os.write(sink, head)
    start = time.monotonic()
    for k in range(pieces):
        time.sleep(max(0.0, start + k * PERIOD - time.monotonic()))
        writes.append(time.monotonic())
        os.write(sink, data)
    # Give the last piece time to come out before the input ends, so that
    # the end of input never counts as the cause of an output.
    time.sleep(2.0)
    lags = []
    for k, written in enumerate(writes):
        want = due((k + 1) * PIECE)
        got = next((at for at, total in arrivals if total >= want), None)
        lags.append(got - written if got is not None else float("inf"))
    if fifo:
        os.close(sink)
    else:
        proc.stdin.close()
    t.join()
    proc.wait()
    return lags


def row(name, lags):
    def ms(x):
        return "not before the input ended" if x == float("inf") else f"{x * 1000:.1f} ms"
    return f"| {name} | {ms(statistics.median(lags))} | {ms(max(lags))} |"


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tool = os.path.join(root, "build", "release", "pointup")
    at_new_rate = lambda m: m * TO // FROM
    same = lambda m: m
    header = streamed_wav_header()
    cases = [
        ("cat (the pipe's own delay)", ["cat"], same, False, b""),
        ("pointup - - (pipe)", [tool, "-", "-", str(FROM), str(TO)], pointup_due, False, b""),
        ("pointup FIFO - (FIFO)", [tool, "FIFO", "-", str(FROM), str(TO)], pointup_due, True, b""),
        ("pointup -r 44100 - - (a streamed WAV through a pipe)", [tool, "-r", str(TO), "-", "-"],
         lambda m: len(header) + pointup_due(m), False, header),
    ]
    sox = ["sox", "-t", "u8", "-r", str(FROM), "-c", "1", "-", "-t", "u8", "-r", str(TO), "-",
           "rate", "-q"]
    if shutil.which("sox"):
        cases.append(("SoX rate -q, --buffer 800", [sox[0], "--buffer", "800"] + sox[1:],
                      at_new_rate, False, b""))
        cases.append(("SoX rate -q", sox, at_new_rate, False, b""))
    if shutil.which("ffmpeg"):
        cases.append(("FFmpeg point", ["ffmpeg", "-v", "error", "-f", "u8", "-ar", str(FROM), "-ac",
                                       "1", "-i", "pipe:0", "-af",
                                       f"aresample={TO}:filter_size=1:phase_shift=0:linear_interp=0",
                                       "-f", "u8", "pipe:1"], at_new_rate, False, b""))
    print(f"| {FROM} B/s in {PIECE}-byte pieces, {seconds:g} s, {FROM}→{TO} | median lag | "
          "maximum lag |")
    print("|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="pointup-lag-") as work:
        fifo = os.path.join(work, "in.fifo")
        os.mkfifo(fifo)
        for name, argv, due, through_fifo, head in cases:
            argv = [fifo if a == "FIFO" else a for a in argv]
            print(row(name, measure(argv, due, seconds, fifo if through_fifo else None, head)),
                  flush=True)


if __name__ == "__main__":
    main()

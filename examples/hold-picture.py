#!/usr/bin/env python3
"""Draws docs/hold.svg: what point sampling does to a 1 kHz tone at 11025 Hz
raised to 44100 Hz. Above, a few input samples and the held output; below
it, the held output's spectrum, and under that the spectrum of a
band-limited (ideal) converter's output, which is the tone alone: each in
a panel of its own, so that neither curve hides the other. Holding keeps the images of the input band
around every multiple of 11025 Hz, damped by the hold's sinc response.
Run from the repository's root: python3 examples/hold-picture.py"""
import cmath
import math

FROM, TO, TONE = 11025, 44100, 1000
STEP = FROM * 65536 // TO  # the tool's step, truncated


def held(samples):
    """The rule: output i is input floor(i * step / 65536)."""
    count = (len(samples) * 65536 + STEP - 1) // STEP
    return [samples[i * STEP // 65536] for i in range(count)]


def fft(x):
    """Radix-2, in place on a copy; len(x) is a power of two."""
    n = len(x)
    a = list(x)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        w = cmath.exp(-2j * math.pi / size)
        for start in range(0, n, size):
            wk = 1
            for k in range(size // 2):
                u, v = a[start + k], a[start + k + size // 2] * wk
                a[start + k], a[start + k + size // 2] = u + v, u - v
                wk *= w
        size *= 2
    return a


def spectrum_db(x, n=4096):
    """Magnitude in dB of a Hann-windowed stretch, bins 0 .. n / 2."""
    win = [x[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i in range(n)]
    mags = [abs(c) for c in fft(win)[: n // 2 + 1]]
    top = max(mags)
    return [20 * math.log10(max(m / top, 1e-6)) for m in mags]


def polyline(points, colour, width=1.5):
    pts = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
    return f'<polyline fill="none" stroke="{colour}" stroke-width="{width}" points="{pts}"/>'


def text(x, y, s, size=12, anchor="start"):
    return f'<text x="{x}" y="{y}" font-size="{size}" font-family="sans-serif" text-anchor="{anchor}">{s}</text>'


def main():
    tone = [math.sin(2 * math.pi * TONE * n / FROM) for n in range(2048)]
    out = held(tone)
    ideal = [math.sin(2 * math.pi * TONE * n / TO) for n in range(len(out))]
    w, h, left, gap = 800, 200, 50, 52
    height = 3 * h + 4 * gap
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{height}" '
             f'viewBox="0 0 {w} {height}">', '<rect width="100%" height="100%" fill="white"/>']

    # The waveform: 12 input samples (1.5 ms) and the held output.
    top = gap
    span = 12 / FROM
    x_of = lambda t: left + (w - left - 20) * t / span
    y_of = lambda v: top + h / 2 - v * (h / 2 - 10)
    steps = []
    for i, v in enumerate(out):
        t = i / TO
        if t > span:
            break
        steps += [(x_of(t), y_of(v)), (x_of(min(t + 1 / TO, span)), y_of(v))]
    parts.append(polyline(steps, "#c03030"))
    for n in range(12):
        x, y = x_of(n / FROM), y_of(tone[n])
        parts.append(f'<line x1="{x:.1f}" y1="{y_of(0):.1f}" x2="{x:.1f}" y2="{y:.1f}" stroke="#3050c0"/>')
        parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3.5" fill="#3050c0"/>')
    parts.append(text(left, top - 12, f"1 kHz at {FROM} Hz (blue) held at {TO} Hz (red), "
                      f"{12 / FROM * 1000:.2f} ms", 13))

    # The spectra, 0 to 22050 Hz, 0 to -100 dB, one panel each.
    def spectrum_panel(top, db, colour, title):
        bins = len(db)
        x_bin = lambda k: left + (w - left - 20) * k / (bins - 1)
        y_db = lambda d: top + h * min(-d, 100) / 100
        for hz in range(0, TO // 2 + 1, 4000):
            x = x_bin(hz / (TO / 2) * (bins - 1))
            parts.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + h}" stroke="#dddddd"/>')
            parts.append(text(x, top + h + 14, f"{hz // 1000} kHz", 11, "middle"))
        for d in (0, -50, -100):
            parts.append(text(left - 6, y_db(d) + 4, f"{d} dB", 11, "end"))
        parts.append(polyline([(x_bin(k), y_db(d)) for k, d in enumerate(db)], colour, 1))
        parts.append(text(left, top - 12, title, 13))

    spectrum_panel(2 * gap + h, spectrum_db(out), "#c03030",
                   "Spectrum, held (red): the tone, and images at 11.025 ± 1 kHz and 22.05 − 1 kHz")
    spectrum_panel(3 * gap + 2 * h, spectrum_db(ideal), "#30a030",
                   "Spectrum, band-limited (green): the tone alone")
    parts.append("</svg>")
    with open("docs/hold.svg", "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()

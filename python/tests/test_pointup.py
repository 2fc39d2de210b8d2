"""The Python module against the hold's rule, computed here in integers."""

import re

import numpy as np
import pytest

import pointup

RATES = [(8000, 44100), (44100, 48000), (22050, 44100), (11025, 44100), (2, 3), (48000, 48000)]
SHAPES = [(), (1,), (2,), (6,), (2, 3)]
DTYPES = [np.uint8, np.int16, np.int32, np.float32, np.float64, np.complex128]


def rule(x, from_rate, to_rate):
    """Output i is input floor(i * step / 65536), for ceil(N * 65536 / step)
    outputs."""
    step = from_rate * 65536 // to_rate
    count = -(-len(x) * 65536 // step)
    return x[(np.arange(count, dtype=np.uint64) * step) >> 16]


EXACT_RATES = [(8000, 44100), (44100, 48000), (44100, 48001), (48000, 8000), (44100, 8363),
               (3, 2), (1, 65536), (65536, 1), (44100, 44100)]


def exact_rule(x, from_rate, to_rate):
    """Output i is input floor(i * from / to), for ceil(N * to / from)
    outputs."""
    count = -(-len(x) * to_rate // from_rate)
    return x[np.arange(count, dtype=np.uint64) * from_rate // to_rate]


def frames(n, shape, dtype):
    rng = np.random.default_rng(n)
    values = rng.integers(0, 200, size=(n,) + shape)
    return values.astype(dtype)


@pytest.mark.parametrize("from_rate,to_rate", RATES)
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("dtype", DTYPES)
def test_hold_follows_the_rule(from_rate, to_rate, shape, dtype):
    for n in (0, 1, 7, 1000):
        x = frames(n, shape, dtype)
        got = pointup.hold(x, from_rate, to_rate)
        want = rule(x, from_rate, to_rate)
        assert got.dtype == x.dtype and got.shape == want.shape, (n, got.shape, want.shape)
        assert np.array_equal(got, want), (n, np.flatnonzero(got.reshape(len(got), -1)
                                                             != want.reshape(len(want), -1)))


@pytest.mark.parametrize("from_rate,to_rate", RATES)
@pytest.mark.parametrize("sizes", [[1], [0, 3, 0, 64], [1000], [5, 1, 250, 2]])
def test_pieces_join_to_the_whole(from_rate, to_rate, sizes):
    x = frames(3000, (2,), np.int16)
    r = pointup.Resampler(from_rate, to_rate)
    parts, at, turn = [], 0, 0
    while at < len(x):
        n = sizes[turn % len(sizes)]
        parts.append(r.process(x[at:at + n]))
        at, turn = at + n, turn + 1
    assert np.array_equal(np.concatenate(parts), rule(x, from_rate, to_rate))


@pytest.mark.parametrize("from_rate,to_rate", EXACT_RATES)
def test_exact_follows_its_rule_whole_and_in_pieces(from_rate, to_rate):
    for n in (0, 1, 7, 1000):
        x = frames(n, (2,), np.int16)
        got = pointup.hold(x, from_rate, to_rate, exact=True)
        assert np.array_equal(got, exact_rule(x, from_rate, to_rate)), n
    x = frames(3000, (3,), np.uint8)
    r = pointup.Resampler(from_rate, to_rate, exact=True)
    parts = [r.process(x[at:at + 7]) for at in range(0, len(x), 7)]
    assert np.array_equal(np.concatenate(parts), exact_rule(x, from_rate, to_rate))


def test_strided_input_is_held_as_its_values():
    x = frames(500, (4,), np.float32)
    view = x[::3, 1:3]
    assert not view.flags.c_contiguous
    assert np.array_equal(pointup.hold(view, 8000, 44100), rule(view, 8000, 44100))


def test_bytes_are_frames_of_one_byte():
    data = bytes(range(256))
    got = pointup.hold(data, 8000, 22050)
    assert isinstance(got, bytes)
    assert got == rule(np.frombuffer(data, np.uint8), 8000, 22050).tobytes()
    r = pointup.Resampler(8000, 22050)
    assert r.process(data[:100]) + r.process(bytearray(data[100:])) == got


@pytest.mark.parametrize("call,text", [
    (lambda: pointup.hold(np.zeros(4, np.int16), 48000, 44100),
     "need 0 < from <= to <= 65536 * from, or for the exact rule rates above 0, each at most 65536 times the other"),
    (lambda: pointup.hold(np.zeros(4, np.int16), 0, 44100), "need 0 < from <= to <= 65536 * from, or for the exact rule rates above 0, each at most 65536 times the other"),
    (lambda: pointup.hold(np.zeros((4, 257), np.uint8), 8000, 44100),
     "the frame is not 1 to 256 bytes"),
    (lambda: pointup.hold(np.zeros((4, 0), np.uint8), 8000, 44100),
     "the frame is not 1 to 256 bytes"),
    (lambda: pointup.hold(np.array([object()] * 3), 8000, 44100),
     "arrays of Python objects cannot be held"),
    (lambda: pointup.hold(np.int16(3), 8000, 44100), "a scalar holds no frames"),
    (lambda: pointup.hold(np.zeros(4, np.int16), 65537, 1, exact=True),
     "need 0 < from <= to <= 65536 * from, or for the exact rule rates above 0, each at most 65536 times the other"),
    (lambda: pointup.Resampler(0, 8000, exact=True),
     "need 0 < from <= to <= 65536 * from, or for the exact rule rates above 0, each at most 65536 times the other"),
])
def test_refusals_say_why(call, text):
    with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
        call()


def test_a_stream_keeps_its_frames():
    r = pointup.Resampler(8000, 16000)
    r.process(np.zeros((3, 2), np.int16))
    with pytest.raises(ValueError, match="differ"):
        r.process(np.zeros((3, 2), np.int32))


def test_pieces_of_one_width_are_the_same_frames():
    data = bytes(range(200))
    r = pointup.Resampler(8000, 22050)
    got = r.process(np.frombuffer(data[:77], np.uint8)).tobytes() + r.process(data[77:])
    assert got == rule(np.frombuffer(data, np.uint8), 8000, 22050).tobytes()


@pytest.mark.parametrize("rates", [(8000.9, 16000), (8000, "16000"), (8000.0, 16000),
                                   (None, 16000)])
def test_rates_are_whole_numbers(rates):
    with pytest.raises(TypeError, match="a rate is a whole number of Hz"):
        pointup.hold(b"abc", *rates)
    with pytest.raises(TypeError, match="a rate is a whole number of Hz"):
        pointup.Resampler(*rates, exact=True)


@pytest.mark.parametrize("rates", [(2**32 + 8000, 16000), (8000, 2**31), (-8000, 16000)])
def test_rates_past_32_bits_are_refused_not_wrapped(rates):
    with pytest.raises(ValueError, match="^need 0 < from"):
        pointup.hold(b"abc", *rates)
    with pytest.raises(ValueError, match="^need 0 < from"):
        pointup.hold(b"abc", *rates, exact=True)


def test_numpy_integers_are_rates():
    assert pointup.hold(b"ab", np.int64(1), np.uint16(2)) == b"aabb"


def test_the_version_is_the_librarys():
    assert re.fullmatch(r"\d+\.\d+\.\d+", pointup.__version__)


@pytest.mark.parametrize("axis", [0, 1, -1])
def test_frames_along_an_axis(axis):
    x = np.arange(5 * 7 * 3, dtype=np.int16).reshape(5, 7, 3)
    got = pointup.hold(x, 8000, 22050, axis=axis)
    wanted = np.moveaxis(rule(np.moveaxis(x, axis, 0), 8000, 22050), 0, axis)
    assert got.dtype == x.dtype
    assert np.array_equal(got, wanted)


def test_into_an_array_given():
    x = np.arange(10, dtype=np.float32)
    wanted = rule(x, 8000, 16000)
    out = np.empty_like(wanted)
    assert pointup.hold(x, 8000, 16000, out=out) is out
    assert np.array_equal(out, wanted)
    with pytest.raises(ValueError, match="^out is not an array of shape"):
        pointup.hold(x, 8000, 16000, out=np.empty(3, np.float32))


def test_help_reads_as_a_manual():
    for call in (pointup, pointup.hold, pointup.Resampler, pointup.Resampler.process):
        assert len(call.__doc__) > 100

"""Point (sample-and-hold) resampling of frames, over the pointup C library.

Every output frame is a copy of the latest input frame at or before its
time; no new value is computed, so any dtype holds: integers, floats,
complex numbers, records.

Two rules:

- By default, the 16.16 step of the pointup tool: output frame i is input
  frame floor(i * step / 65536), step being floor(from_rate * 65536 /
  to_rate); N input frames give ceil(N * 65536 / step) output frames, and
  from_rate <= to_rate <= 65536 * from_rate.
- With exact=True, the rates themselves: output frame i is input frame
  floor(i * from_rate / to_rate), N frames give ceil(N * to_rate /
  from_rate), durations are kept, and to_rate may lie below from_rate
  (each at most 65536 times the other).

Frames: a numpy array holds them along an axis (the first, unless `axis`
says), each frame every value of the array at one index there; bytes-like
objects hold frames of one byte. Rates are whole numbers of Hz (int or
numpy integers).

Calls:

- hold(x, from_rate, to_rate, exact=False, axis=0, out=None): all of x at
  once, into a new array (or bytes), or into `out`.
- Resampler(from_rate, to_rate, exact=False).process(piece): a stream, a
  piece at a time, each piece giving all the output it determines.
- __version__: the C library's version.

Refusals raise ValueError with the library's reason (rates outside the
rule, a frame of more than 256 bytes, pieces of another frame width), and
TypeError for a rate that is no integer.
"""

import ctypes
import operator
import os
import pathlib

__all__ = ["hold", "Resampler", "__version__"]


def _load():
    # A library named by the environment (the build tree's, for the tests),
    # else the one installed beside this package, else the linker's.
    named = os.environ.get("POINTUP_LIBRARY")
    if named:
        return ctypes.CDLL(named)
    try:
        from . import _where  # written by the install: where the library went
    except ImportError:
        _where = None
    if _where is not None:
        prefix = pathlib.Path(__file__).resolve().parents[_where.DEPTH]
        beside = prefix / _where.LIBDIR / _where.NAME
        if beside.exists():
            return ctypes.CDLL(str(beside))
    return ctypes.CDLL("libpointup.so.1")


_lib = _load()
_lib.pointup_step.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
_lib.pointup_step.restype = ctypes.c_int
_lib.pointup_start.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t]
_lib.pointup_start.restype = ctypes.c_int
_lib.pointup_process.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                 ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p,
                                 ctypes.c_size_t]
_lib.pointup_process.restype = ctypes.c_size_t
_lib.pointup_output_frames.argtypes = [ctypes.c_uint64, ctypes.c_int32]
_lib.pointup_output_frames.restype = ctypes.c_uint64
_lib.pointup_start_exact.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                     ctypes.c_size_t]
_lib.pointup_start_exact.restype = ctypes.c_int
_lib.pointup_output_frames_exact.argtypes = [ctypes.c_uint64, ctypes.c_int32, ctypes.c_int32]
_lib.pointup_output_frames_exact.restype = ctypes.c_uint64
_lib.pointup_strerror.argtypes = [ctypes.c_int]
_lib.pointup_strerror.restype = ctypes.c_char_p
_lib.pointup_version.argtypes = []
_lib.pointup_version.restype = ctypes.c_char_p

__version__ = _lib.pointup_version().decode()

# The C library's state: 40 uint64_t, owned here.
_State = ctypes.c_uint64 * 40


def _check(code):
    if code != 0:
        raise ValueError(_lib.pointup_strerror(code).decode())


_RATES = -1  # POINTUP_ERROR_RATES


def _rate(value):
    """A rate as the library takes it: a whole number of Hz (an int, or a
    numpy integer), within its 32 bits; anything else refused here, before
    ctypes would round a float or wrap a large number."""
    try:
        rate = operator.index(value)
    except TypeError:
        raise TypeError("a rate is a whole number of Hz, not %r" % (value,)) from None
    if not 0 < rate < 2**31:
        _check(_RATES)
    return rate


class _Rule:
    """The 16.16 step from `from_rate` to `to_rate`, or with `exact` the two
    rates themselves; refused as the library refuses them."""

    def __init__(self, from_rate, to_rate, exact):
        self.rates = (_rate(from_rate), _rate(to_rate))
        self.exact = bool(exact)
        if self.exact:
            if _lib.pointup_output_frames_exact(1, *self.rates) == 0:
                _check(_RATES)
        else:
            step = ctypes.c_int32(0)
            _check(_lib.pointup_step(*self.rates, ctypes.byref(step)))
            self.step = step.value

    def start(self, frame_bytes):
        state = _State()
        if self.exact:
            _check(_lib.pointup_start_exact(state, *self.rates, frame_bytes))
        else:
            _check(_lib.pointup_start(state, self.step, frame_bytes))
        return state

    def output_frames(self, n):
        if self.exact:
            return _lib.pointup_output_frames_exact(n, *self.rates)
        return _lib.pointup_output_frames(n, self.step)


def _frames(x):
    """The frames of `x`: (contiguous data, count, frame bytes, a maker of
    `n` output frames that returns (buffer, address, result))."""
    if isinstance(x, (bytes, bytearray, memoryview)):
        data = bytes(x)

        def make(n):
            out = ctypes.create_string_buffer(n)
            return out, ctypes.addressof(out), lambda made: out.raw[:made]

        address = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
        return data, address, len(data), 1, make
    import numpy

    a = numpy.asarray(x)
    if a.ndim == 0:
        raise ValueError("a scalar holds no frames")
    a = numpy.ascontiguousarray(a)
    if a.dtype.hasobject:
        raise ValueError("arrays of Python objects cannot be held")
    frame = a.dtype.itemsize
    for extent in a.shape[1:]:
        frame *= extent

    def make(n):
        out = numpy.empty((n,) + a.shape[1:], dtype=a.dtype)
        return out, out.ctypes.data, lambda made: out[:made]

    return a, a.ctypes.data, a.shape[0], frame, make


def _convert(state, frames, out_frames):
    keep, address, count, _frame, make = frames
    out, out_address, result = make(out_frames)
    used = ctypes.c_size_t(0)
    made = _lib.pointup_process(state, address, count, ctypes.byref(used), out_address,
                                out_frames)
    del keep
    return result(made)


def hold(x, from_rate, to_rate, exact=False, axis=0, out=None):
    """`x` held from `from_rate` to `to_rate` frames a second.

    Returns a new array of x's dtype, its frames along `axis` (bytes, for a
    bytes-like `x`), or `out` filled: an array of that shape and dtype. By
    default the 16.16 step (the tool's historic rule); with `exact`, output
    frame i is input frame floor(i * from_rate / to_rate), durations kept,
    and `to_rate` may lie below `from_rate`."""
    rule = _Rule(from_rate, to_rate, exact)
    if isinstance(x, (bytes, bytearray, memoryview)) and axis == 0 and out is None:
        frames = _frames(x)
        return _convert(rule.start(frames[3]), frames, rule.output_frames(frames[2]))
    import numpy

    a = numpy.asarray(x)
    if a.ndim == 0:
        raise ValueError("a scalar holds no frames")
    a = numpy.moveaxis(a, axis, 0)
    frames = _frames(a)
    held = _convert(rule.start(frames[3]), frames, rule.output_frames(frames[2]))
    held = numpy.moveaxis(held, 0, axis)
    if out is None:
        return held
    if not isinstance(out, numpy.ndarray) or out.shape != held.shape or out.dtype != held.dtype:
        raise ValueError("out is not an array of shape %s and dtype %s" % (held.shape, held.dtype))
    out[...] = held
    return out


class Resampler:
    """One stream held from `from_rate` to `to_rate`, a piece at a time:
    the pieces, of any length, give what the whole would, and each gives all
    the output it determines (no latency). Pieces are frames as hold takes
    them (along the first axis), of one frame width throughout."""

    def __init__(self, from_rate, to_rate, exact=False):
        self._rule = _Rule(from_rate, to_rate, exact)
        self._state = None
        self._kind = None

    def process(self, piece):
        """The output frames that `piece`, after the pieces before it,
        determines: an array of the piece's dtype and frame shape, or bytes
        for a bytes-like piece. The first piece fixes the frame width; a
        piece of another width is refused (ValueError)."""
        frames = _frames(piece)
        # Frames are their bytes: a bytes piece and a uint8 array hold the
        # same ones, and so does any piece of frames of one width.
        kind = frames[3]
        if self._state is None:
            self._state = self._rule.start(frames[3])
            self._kind = kind
        elif kind != self._kind:
            raise ValueError("a piece's frames differ from those before it")
        # One more frame than the piece: the one held from before.
        room = self._rule.output_frames(frames[2] + 1)
        return _convert(self._state, frames, room)

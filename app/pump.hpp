// The pump: read what is there, convert it, write it all, repeat.
#pragma once

#include "pointup/pointup.h"

#include <cstddef>
#include <cstdint>

// How the pump reads and writes: the platform's read_some and write_all, or
// a test's, which can fail where it likes.
struct Io {
    // Reads what has arrived, at most `size` bytes: the count, 0 at the end
    // of the input, or -1 with errno set.
    std::ptrdiff_t (*read)(int fd, void* data, std::size_t size);
    // Writes all `size` bytes, or returns false with errno set.
    bool (*write)(int fd, const void* data, std::size_t size);
};

// A started conversion: its state, and the step and frame it was started
// with.
struct Conversion {
    pointup_resampler state;
    std::int32_t step;
    std::size_t frame;
};

// Where the input starts: bytes already read (a header's reader may have
// read past it), and how many bytes of input to take at most (a WAV file's
// data chunk), the rest being left unread.
struct Start {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t limit = UINT64_MAX;
};

// How a pump ended: at the end of the input (or of `limit`), or at the
// first read or write that failed, with that call's errno; `partial` counts
// the bytes of a frame that the input ended inside of, which nothing
// converts; `taken` and `made` count the bytes read and written.
struct PumpResult {
    enum Failure { NONE, READ, WRITE } failed;
    int error;
    std::size_t partial;
    std::uint64_t taken;
    std::uint64_t made;
};

// Converts descriptor `in` to descriptor `out` until the end of the input or
// the first failure. Each read takes what is there (a whole block of a
// regular file, what has arrived on a pipe) and everything it determines is
// written before the next read, so a live input's output is never held
// back. A partial frame at the end of a read waits for the rest. The blocks
// are static, so one pump runs at a time.
PumpResult pump(int in, int out, Conversion& c, const Io& io, const Start& start = {});

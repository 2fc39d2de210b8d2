// The pump: read what is there, convert it, write it all, repeat.
#pragma once

#include "container.hpp"
#include "io.hpp"
#include "pointup/pointup.h"

#include <cstddef>
#include <cstdint>

namespace app {

// Reads take at most IN_BLOCK bytes (a whole block of a regular file);
// output leaves in blocks of at most OUT_BLOCK bytes, or OUT_BLOCK_CACHED
// where a write costs little beside its copy: a block that small is still
// in the core's own cache when it is written. The tests place their cases
// around them.
inline constexpr std::size_t IN_BLOCK = std::size_t{1} << 18;
inline constexpr std::size_t OUT_BLOCK = std::size_t{1} << 20;
inline constexpr std::size_t OUT_BLOCK_CACHED = std::size_t{1} << 18;

// A started conversion: its state, whether its output is its input (a step
// of one whole frame, or equal rates), the frame it was started with, and
// the turn of the input's samples to the output's order and sign.
struct Conversion {
    pointup_resampler state;
    bool copies;
    std::size_t frame;
    container::Turn turn;
};

// The input's audio: the bytes of it that were read with the header (a
// header's reader may read past its end), and how many bytes it holds at
// most (a WAV file's data chunk), the rest being left unread.
struct Audio {
    const unsigned char* read_with_header = nullptr;
    std::size_t read_with_header_size = 0;
    std::uint64_t bytes = UINT64_MAX;
    // The input is a regular file, not live: output leaves in whole blocks
    // of `block` bytes, gathered over reads, and the rest at the end.
    bool whole_blocks = false;
    // OUT_BLOCK or OUT_BLOCK_CACHED.
    std::size_t block = OUT_BLOCK;
};

// How a pump ended: at the end of the input (or of its audio), at the
// first read or write that failed, with that call's errno, or before output
// past its most (TOO_LONG); `partial` counts
// the bytes of a frame that the input ended inside of, which nothing
// converts; `taken` and `made` count the bytes read and written.
struct PumpResult {
    // HALVES_CUT: set by a caller of two pumps, channels one after the
    // other that end before the size that says where the second starts.
    enum Failure { NONE, READ, WRITE, TOO_LONG, HALVES_CUT } failed;
    int error;
    std::size_t partial;
    std::uint64_t taken;
    std::uint64_t made;
};

// Converts descriptor `in` to descriptor `out` until the end of the input or
// the first failure. Each read takes what is there (a whole block of a
// regular file, what has arrived on a pipe) and, unless the audio says
// whole blocks, everything it determines is written before the next read,
// so a live input's output is never held back. A partial frame at the end of a read waits for the
// rest. The blocks are static, so one pump runs at a time. Output past `most` bytes is not written:
// the pump stops there.
PumpResult pump(int in, int out, Conversion& c, const Io& io, const Audio& audio = {},
                std::uint64_t most = UINT64_MAX);

} // namespace app

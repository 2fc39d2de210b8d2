// The pump over descriptors, shaped like a plain `cat`: read, convert until
// a call makes less than its room, write, repeat.
#include "pump.hpp"

#include <cerrno>
#include <cstring>

namespace app {

namespace {

// Static, since they are too large for the stack.
unsigned char in_block[IN_BLOCK];
unsigned char out_block[OUT_BLOCK];

static_assert(IN_BLOCK >= POINTUP_FRAME_MAX, "a block must hold a whole frame");

// Where output goes, and the most of it there may be.
struct Sink {
    int out;
    const Io& io;
    std::uint64_t most;
};

// Writes what a block made, counting it; false (with the failure in `r`)
// when the write fails or would pass the most.
bool put(const Sink& sink, const unsigned char* data, std::size_t size, PumpResult& r)
{
    if (size > sink.most - r.made) {
        r.failed = PumpResult::TOO_LONG;
        return false;
    }
    if (size == 0 || sink.io.write(sink.io.context, sink.out, data, size)) {
        r.made += size;
        return true;
    }
    r.failed = PumpResult::WRITE;
    r.error = errno;
    return false;
}

// Converts the `frames` whole frames at the start of in_block and writes
// all they determine.
bool convert_block(const Sink& sink, Conversion& c, std::size_t frames, PumpResult& r)
{
    // The output of a whole-frame step is the input, as read.
    if (c.step == POINTUP_PHASE_ONE)
        return put(sink, in_block, frames * c.frame, r);
    const std::size_t room = OUT_BLOCK / c.frame;
    for (std::size_t at = 0;;) {
        std::size_t used = 0;
        const std::size_t made =
            pointup_process(&c.state, in_block + at * c.frame, frames - at, &used, out_block, room);
        at += used;
        if (!put(sink, out_block, made * c.frame, r))
            return false;
        if (made < room)
            return true;
    }
}

// Reads what is there after the `carried` bytes of in_block, no further
// than the limit: the count, 0 at the end, -1 (with the failure in `r`).
std::ptrdiff_t read_block(int in, const Io& io, std::size_t carried, std::uint64_t limit,
                          PumpResult& r)
{
    const std::uint64_t left = limit - r.taken;
    const std::size_t want =
        left < IN_BLOCK - carried ? static_cast<std::size_t>(left) : IN_BLOCK - carried;
    const std::ptrdiff_t n = want == 0 ? 0 : io.read(io.context, in, in_block + carried, want);
    if (n < 0) {
        r.failed = PumpResult::READ;
        r.error = errno;
    }
    return n;
}

} // namespace

PumpResult pump(int in, int out, Conversion& c, const Io& io, const Audio& audio,
                std::uint64_t most)
{
    const Sink sink{out, io, most};
    PumpResult r{PumpResult::NONE, 0, 0, 0, 0};
    std::size_t carried = 0;
    // What was read with the header, no further than the audio goes.
    std::size_t got = audio.read_with_header_size < audio.bytes
                          ? audio.read_with_header_size
                          : static_cast<std::size_t>(audio.bytes);
    if (got > 0)
        std::memcpy(in_block, audio.read_with_header, got);
    for (;;) {
        if (got == 0) {
            const std::ptrdiff_t n = read_block(in, io, carried, audio.bytes, r);
            if (n <= 0) {
                r.partial = carried;
                return r;
            }
            got = static_cast<std::size_t>(n);
        }
        r.taken += got;
        const std::size_t have = carried + got;
        const std::size_t frames = have / c.frame;
        if (!convert_block(sink, c, frames, r))
            return r;
        carried = have - frames * c.frame;
        std::memmove(in_block, in_block + frames * c.frame, carried);
        got = 0;
    }
}

} // namespace app

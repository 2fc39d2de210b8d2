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

// Where output goes, the most of it there may be, the frames of a block,
// and the frames of it gathered in out_block, not written yet.
struct Sink {
    int out;
    const Io& io;
    std::uint64_t most;
    std::size_t room;
    std::size_t gathered;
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

// Writes the frames gathered in out_block.
bool flush(Sink& sink, const Conversion& c, PumpResult& r)
{
    const std::size_t n = sink.gathered;
    sink.gathered = 0;
    return put(sink, out_block, n * c.frame, r);
}

// Converts the `frames` whole frames at the start of in_block into
// out_block, writing each block it fills; and the rest too, unless
// `gather` says to keep it for the next.
bool convert_block(Sink& sink, Conversion& c, std::size_t frames, bool gather, PumpResult& r)
{
    container::apply(c.turn, in_block, frames * c.frame);
    // The output of a whole-frame step is the input, as read.
    if (c.copies)
        return put(sink, in_block, frames * c.frame, r);
    for (std::size_t at = 0;;) {
        std::size_t used = 0;
        const std::size_t space = sink.room - sink.gathered;
        const std::size_t made = pointup_process(&c.state, in_block + at * c.frame, frames - at,
                                                 &used, out_block + sink.gathered * c.frame, space);
        at += used;
        sink.gathered += made;
        if (made < space)
            return gather || flush(sink, c, r);
        if (!flush(sink, c, r))
            return false;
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
    const std::size_t block = audio.block < OUT_BLOCK ? audio.block : OUT_BLOCK;
    Sink sink{out, io, most, block / c.frame, 0};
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
                if (n == 0)
                    (void)flush(sink, c, r);
                return r;
            }
            got = static_cast<std::size_t>(n);
        }
        r.taken += got;
        const std::size_t have = carried + got;
        const std::size_t frames = have / c.frame;
        if (!convert_block(sink, c, frames, audio.whole_blocks, r))
            return r;
        carried = have - frames * c.frame;
        std::memmove(in_block, in_block + frames * c.frame, carried);
        got = 0;
    }
}

} // namespace app

// The pump over descriptors, shaped like a plain `cat`: read, convert until
// a call makes less than its room, write, repeat.
#include "pump.hpp"

#include "blocks.hpp"

#include <cerrno>
#include <cstring>

namespace {

// Static, since they are too large for the stack.
unsigned char in_block[IN_BLOCK];
unsigned char out_block[OUT_BLOCK];

static_assert(IN_BLOCK >= POINTUP_FRAME_MAX, "a block must hold a whole frame");

} // namespace

PumpResult pump(int in, int out, Conversion& c, const Io& io, const Start& start)
{
    const std::size_t room = OUT_BLOCK / c.frame;
    PumpResult r{PumpResult::NONE, 0, 0, 0, 0};
    const auto put = [&](const unsigned char* data, std::size_t size) {
        if (size == 0 || io.write(out, data, size)) {
            r.made += size;
            return true;
        }
        r.failed = PumpResult::WRITE;
        r.error = errno;
        return false;
    };
    std::size_t carried = 0;
    std::size_t first =
        start.size < start.limit ? start.size : static_cast<std::size_t>(start.limit);
    if (first > 0)
        std::memcpy(in_block, start.data, first);
    for (;;) {
        std::size_t got = first;
        first = 0;
        if (got == 0) {
            const std::uint64_t left = start.limit - r.taken;
            const std::size_t want =
                left < IN_BLOCK - carried ? static_cast<std::size_t>(left) : IN_BLOCK - carried;
            const std::ptrdiff_t n = want == 0 ? 0 : io.read(in, in_block + carried, want);
            if (n < 0) {
                r.failed = PumpResult::READ;
                r.error = errno;
            }
            if (n <= 0) {
                r.partial = carried;
                return r;
            }
            got = static_cast<std::size_t>(n);
        }
        r.taken += got;
        const std::size_t have = carried + got;
        const std::size_t frames = have / c.frame;
        const std::size_t whole = frames * c.frame;
        if (c.step == POINTUP_PHASE_ONE) {
            // The output of a whole-frame step is the input, as read.
            if (!put(in_block, whole))
                return r;
        } else {
            for (std::size_t at = 0;;) {
                std::size_t used = 0;
                const std::size_t made = pointup_process(&c.state, in_block + at * c.frame,
                                                         frames - at, &used, out_block, room);
                at += used;
                if (!put(out_block, made * c.frame))
                    return r;
                if (made < room)
                    break;
            }
        }
        carried = have - whole;
        std::memmove(in_block, in_block + whole, carried);
    }
}

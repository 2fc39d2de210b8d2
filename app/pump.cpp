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

PumpResult pump(int in, int out, Conversion& c, const Io& io)
{
    const std::size_t room = OUT_BLOCK / c.frame;
    std::size_t carried = 0;
    for (;;) {
        const std::ptrdiff_t got = io.read(in, in_block + carried, IN_BLOCK - carried);
        if (got < 0)
            return {PumpResult::READ, errno, carried};
        if (got == 0)
            return {PumpResult::NONE, 0, carried};
        const std::size_t have = carried + static_cast<std::size_t>(got);
        const std::size_t frames = have / c.frame;
        const std::size_t whole = frames * c.frame;
        if (c.step == POINTUP_PHASE_ONE) {
            // The output of a whole-frame step is the input, as read.
            if (whole > 0 && !io.write(out, in_block, whole))
                return {PumpResult::WRITE, errno, 0};
        } else {
            for (std::size_t at = 0;;) {
                std::size_t used = 0;
                const std::size_t made = pointup_process(&c.state, in_block + at * c.frame,
                                                         frames - at, &used, out_block, room);
                at += used;
                if (made > 0 && !io.write(out, out_block, made * c.frame))
                    return {PumpResult::WRITE, errno, 0};
                if (made < room)
                    break;
            }
        }
        carried = have - whole;
        std::memmove(in_block, in_block + whole, carried);
    }
}

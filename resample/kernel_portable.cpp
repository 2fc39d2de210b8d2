// The portable pickers: plain loops over frames of each width, the kernel of
// every CPU without a vector kernel and the tail of the vector kernels.
#include "kernels.hpp"

#include <bit>
#include <cstring>

namespace pointup {

namespace {

// How many outputs from `pos` on lie inside the input and fit the room.
std::size_t outputs_left(std::size_t frames, std::uint64_t pos, std::uint32_t step,
                         std::size_t room)
{
    const std::uint64_t end = std::uint64_t{frames} * ONE;
    if (pos >= end)
        return 0;
    const std::uint64_t left = (end - pos + step - 1) / step;
    return left < room ? static_cast<std::size_t>(left) : room;
}

// One-byte frames, eight gathered into one word, which takes one store
// instead of eight.
std::size_t pick_bytes(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       std::uint32_t step, std::size_t /*frame*/, unsigned char* out,
                       std::size_t room)
{
    const std::size_t count = outputs_left(frames, pos, step, room);
    // The position lives in a local: were it read through `pos`, every byte
    // stored could alias it and the compiler would reload it each time.
    std::uint64_t p = pos;
    const std::uint64_t s = step;
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= count; k += 8, p += 8 * s) {
            const std::uint64_t word = std::uint64_t{in[p >> 16]} |
                                       std::uint64_t{in[(p + s) >> 16]} << 8 |
                                       std::uint64_t{in[(p + 2 * s) >> 16]} << 16 |
                                       std::uint64_t{in[(p + 3 * s) >> 16]} << 24 |
                                       std::uint64_t{in[(p + 4 * s) >> 16]} << 32 |
                                       std::uint64_t{in[(p + 5 * s) >> 16]} << 40 |
                                       std::uint64_t{in[(p + 6 * s) >> 16]} << 48 |
                                       std::uint64_t{in[(p + 7 * s) >> 16]} << 56;
            std::memcpy(out + k, &word, sizeof word);
        }
    }
    for (; k < count; ++k, p += s)
        out[k] = in[p >> 16];
    pos = p;
    return count;
}

// Frames of W bytes, a fixed-size copy each; W = 0 takes the width given.
template <std::size_t W>
std::size_t pick_frames(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                        std::uint32_t step, std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t w = W != 0 ? W : frame;
    const std::size_t count = outputs_left(frames, pos, step, room);
    std::uint64_t p = pos;
    for (std::size_t k = 0; k < count; ++k, p += step)
        std::memcpy(out + k * w, in + static_cast<std::size_t>(p >> 16) * w, w);
    pos = p;
    return count;
}

} // namespace

PickFn portable_picker(std::size_t frame)
{
    switch (frame) {
    case 1:
        return pick_bytes;
    case 2:
        return pick_frames<2>;
    case 3:
        return pick_frames<3>;
    case 4:
        return pick_frames<4>;
    case 6:
        return pick_frames<6>;
    case 8:
        return pick_frames<8>;
    default:
        return pick_frames<0>;
    }
}

std::size_t vector_groups(std::size_t frames, std::uint64_t pos, std::uint32_t step,
                          std::uint32_t ahead, std::size_t room, std::size_t per_group,
                          std::size_t load_frames)
{
    const std::uint64_t reach =
        static_cast<std::uint64_t>(ahead) * step + static_cast<std::uint64_t>(load_frames) * ONE;
    const std::uint64_t end = std::uint64_t{frames} * ONE;
    if (end < reach)
        return 0;
    const std::uint64_t last = end - reach;
    if (pos > last)
        return 0;
    const std::uint64_t per = std::uint64_t{per_group} * step;
    const std::uint64_t by_input = (last - pos) / per + 1;
    const std::size_t by_room = room / per_group;
    return by_input < by_room ? static_cast<std::size_t>(by_input) : by_room;
}

} // namespace pointup

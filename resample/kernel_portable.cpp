#include "kernels.hpp"

std::size_t pick_portable(const unsigned char* in, std::size_t size, std::uint64_t& pos,
                          std::uint32_t step, unsigned char* out, std::size_t room)
{
    const std::uint64_t end = std::uint64_t{size} * PHASE_ONE;
    if (pos >= end)
        return 0;
    const std::uint64_t left = (end - pos + step - 1) / step;
    const std::size_t count = left < room ? static_cast<std::size_t>(left) : room;
    // The position lives in a local: were it read through `pos`, every byte
    // stored could alias it and the compiler would reload it each time.
    std::uint64_t p = pos;
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = in[p / PHASE_ONE];
        p += step;
    }
    pos = p;
    return count;
}

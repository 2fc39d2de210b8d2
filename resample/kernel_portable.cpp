#include "kernels.hpp"

#include <bit>
#include <cstring>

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
    const std::uint64_t s = step;
    std::size_t k = 0;
    // Eight outputs gathered into one word take one store instead of eight.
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

std::size_t vector_groups(std::size_t size, std::uint64_t pos, std::uint32_t step,
                          std::uint32_t ahead, std::size_t room, std::uint32_t width)
{
    const std::uint64_t reach = std::uint64_t{ahead} * step + 16 * std::uint64_t{PHASE_ONE};
    const std::uint64_t end = std::uint64_t{size} * PHASE_ONE;
    if (end < reach)
        return 0;
    const std::uint64_t last = end - reach;
    if (pos > last)
        return 0;
    const std::uint64_t per_group = std::uint64_t{width} * step;
    const std::uint64_t by_input = (last - pos) / per_group + 1;
    const std::size_t by_room = room / width;
    return by_input < by_room ? static_cast<std::size_t>(by_input) : by_room;
}

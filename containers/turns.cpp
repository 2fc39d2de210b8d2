// The turns of samples between containers: byte order, and the sign of
// samples of up to 8 bits.
#include "container.hpp"

#include <algorithm>
#include <cstring>

namespace container {

Turn turn_between(const Format& from, const Format& to)
{
    // The stored width, not the bits: 24-bit samples kept in 4 bytes turn as 4. The stereo halves
    // of 8SVX have frames of 1 byte for 2 channels, which gives 0 and so no reversal. The channels
    // must not be 0.
    const std::size_t bytes = from.frame_bytes / from.channels;
    const bool numbers = from.coding == Coding::SIGNED || from.coding == Coding::UNSIGNED ||
                         from.coding == Coding::FLOAT;
    const bool eight = from.bits <= 8 && from.coding != Coding::FLOAT;
    return {numbers && bytes > 1 && from.big_endian != to.big_endian ? bytes : 0,
            eight && from.coding != to.coding &&
                (from.coding == Coding::SIGNED || from.coding == Coding::UNSIGNED)};
}

namespace {

// Reverses the bytes of each sample of U's width, a word at a time, which
// compilers turn into vector shuffles.
template <typename U, U (*SWAP)(U)>
void reverse_words(unsigned char* p, std::size_t size)
{
    // Copied through a local because p need not be aligned for U; a partial word at the end stays
    // as it is.
    for (std::size_t at = 0; at + sizeof(U) <= size; at += sizeof(U)) {
        U v = 0;
        std::memcpy(&v, p + at, sizeof v);
        v = SWAP(v);
        std::memcpy(p + at, &v, sizeof v);
    }
}

std::uint16_t swap16(std::uint16_t v)
{
    return __builtin_bswap16(v);
}

std::uint32_t swap32(std::uint32_t v)
{
    return __builtin_bswap32(v);
}

std::uint64_t swap64(std::uint64_t v)
{
    return __builtin_bswap64(v);
}

} // namespace

void apply(const Turn& t, unsigned char* p, std::size_t size)
{
    switch (t.reverse) {
    case 0:
    case 1:
        break;
    case 2:
        reverse_words<std::uint16_t, swap16>(p, size);
        break;
    case 4:
        reverse_words<std::uint32_t, swap32>(p, size);
        break;
    case 8:
        reverse_words<std::uint64_t, swap64>(p, size);
        break;
    default:
        // Other widths, such as 3: 01 02 03 becomes 03 02 01. The buffer must start on a sample,
        // or bytes of neighbours would be mixed.
        for (std::size_t at = 0; at + t.reverse <= size; at += t.reverse)
            std::reverse(p + at, p + at + t.reverse);
        break;
    }
    // Flipping the top bit moves a sample by 128 and undoes itself, so it serves both directions:
    // signed -1 (0xFF) becomes unsigned 127 (0x7F), and back.
    if (t.flip)
        for (std::size_t at = 0; at < size; ++at)
            p[at] ^= 0x80;
}

Format stored_as(const Format& f, bool big_endian, Coding small)
{
    Format w = f;
    w.big_endian = big_endian;
    const bool integer = f.coding == Coding::SIGNED || f.coding == Coding::UNSIGNED;
    // Wider integers keep their sign here, as the flip covers only small samples; Wave64, for one,
    // refuses unsigned ones in its cannot_hold.
    if (integer && f.bits <= 8)
        w.coding = small;
    return w;
}

} // namespace container

// What the IFF rooms (AIFF, AIFF-C, 8SVX) share: their big-endian numbers,
// chunk IDs, and chunk headers written.
#pragma once

#include <cstdint>
#include <cstring>

namespace container::iff {

inline constexpr std::size_t CHUNK_HEADER_BYTES = 8;

inline std::uint16_t be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

inline void put_be16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline void put_be32(unsigned char* p, std::uint64_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

inline bool is(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A chunk's size with its pad byte: IFF chunks start at even offsets.
template <typename Size>
Size padded(Size n)
{
    return n + (n & 1);
}

// Writes a chunk header; returns where its body goes.
inline unsigned char* put_chunk(unsigned char* at, const char* id, std::uint64_t size)
{
    std::memcpy(at, id, 4);
    put_be32(at + 4, size);
    return at + CHUNK_HEADER_BYTES;
}

} // namespace container::iff

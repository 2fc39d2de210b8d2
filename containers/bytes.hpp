// Numbers in bytes of either order, chunk IDs and pads: written once for
// every room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace container::bytes {

// The `n` bytes at `p` as a number, least significant first or most.
inline std::uint64_t le(const unsigned char* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

inline std::uint64_t be(const unsigned char* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

inline void put_le(unsigned char* p, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void put_be(unsigned char* p, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}

inline std::uint64_t in_order(const unsigned char* p, std::size_t n, bool big_endian)
{
    return big_endian ? be(p, n) : le(p, n);
}

inline void put_in_order(unsigned char* p, std::uint64_t v, std::size_t n, bool big_endian)
{
    if (big_endian)
        put_be(p, v, n);
    else
        put_le(p, v, n);
}

inline std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(le(p, 2));
}

inline std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(le(p, 4));
}

inline std::uint64_t le64(const unsigned char* p)
{
    return le(p, 8);
}

inline std::uint16_t be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(be(p, 2));
}

inline std::uint32_t be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(be(p, 4));
}

inline std::uint64_t be64(const unsigned char* p)
{
    return be(p, 8);
}

inline void put_le16(unsigned char* p, std::uint32_t v)
{
    put_le(p, v, 2);
}

inline void put_le32(unsigned char* p, std::uint64_t v)
{
    put_le(p, v, 4);
}

inline void put_le64(unsigned char* p, std::uint64_t v)
{
    put_le(p, v, 8);
}

inline void put_be16(unsigned char* p, std::uint32_t v)
{
    put_be(p, v, 2);
}

inline void put_be32(unsigned char* p, std::uint64_t v)
{
    put_be(p, v, 4);
}

inline void put_be64(unsigned char* p, std::uint64_t v)
{
    put_be(p, v, 8);
}

// Whether the four bytes at `p` are the chunk ID `id`.
inline bool is(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A chunk's four-letter name, without a terminating NUL.
inline void put_id(unsigned char* p, const char* id)
{
    std::memcpy(p, id, 4);
}

// A four-byte ID as a message shows it: its unprintable bytes as '?'.
struct ShownId {
    char text[5];
};

inline ShownId shown_id(const unsigned char* id)
{
    ShownId s{};
    for (std::size_t i = 0; i < 4; ++i)
        s.text[i] = id[i] >= 0x20 && id[i] <= 0x7E ? static_cast<char>(id[i]) : '?';
    return s;
}

// A size with its pad byte: RIFF and IFF chunks start at even offsets.
template <typename Size>
Size padded(Size n)
{
    return n + (n & 1);
}

} // namespace container::bytes

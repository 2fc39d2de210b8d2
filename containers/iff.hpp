// What the IFF rooms (AIFF, AIFF-C, 8SVX) share: the shape of their chunks
// and chunk headers written.
#pragma once

#include "bytes.hpp"
#include "chunks.hpp"

#include <cstring>

namespace container::iff {

using namespace bytes;

inline constexpr std::size_t CHUNK_HEADER_BYTES = 8;

// "FORM", the size of the rest and the kind, then chunks of a four-byte ID
// and a big-endian 32-bit size, padded even.
inline constexpr chunks::Shape SHAPE{.file_header = 12,
                                     .id_bytes = 4,
                                     .size_bytes = 4,
                                     .big_endian = true,
                                     .align = 2,
                                     .size_counts_header = false};

// The most audio an IFF file declares: FORM's size, of 32 bits, counts the
// header and the chunks kept.
inline std::uint64_t max_data(const Format& /*f*/)
{
    return 0xFFFFFFFF - HEADER_MAX - METADATA_MAX;
}

// Writes a chunk header; returns where its body goes.
inline unsigned char* put_chunk(unsigned char* at, const char* id, std::uint64_t size)
{
    std::memcpy(at, id, 4);
    put_be32(at + 4, size);
    return at + CHUNK_HEADER_BYTES;
}

// Whether the first `size` bytes of an input (fewer while they arrive) may
// begin a FORM of `kind`.
inline bool may_begin_form(const unsigned char* data, std::size_t size, const char* kind)
{
    const std::size_t id = size < 4 ? size : 4;
    if (std::memcmp(data, "FORM", id) != 0)
        return false;
    return size <= 8 || std::memcmp(data + 8, kind, size - 8 < 4 ? size - 8 : 4) == 0;
}

} // namespace container::iff

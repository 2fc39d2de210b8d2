// What the WAV room's two files share: its numbers in bytes, which chunks
// it keeps, and how the kept ones are written with their positions moved.
#pragma once

#include "container.hpp"

#include <cstring>

namespace container {

inline std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t u64(const unsigned char* p)
{
    return std::uint64_t{u32(p)} | std::uint64_t{u32(p + 4)} << 32;
}

inline void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(unsigned char* p, std::uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void put64(unsigned char* p, std::uint64_t v)
{
    put32(p, v);
    put32(p + 4, v >> 32);
}

inline bool is(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A chunk's four-letter name, without a terminating NUL.
inline void put_id(unsigned char* p, const char* id)
{
    std::memcpy(p, id, 4);
}

template <typename Size>
Size padded(Size n)
{
    return n + (n & 1);
}

// Whether the chunk named `id` is one kept (as it is, or with its
// positions moved).
bool is_kept(const unsigned char* id);

// Whether a kept chunk, whole (`bytes` from its header), stays: a LIST only
// of the kinds kept.
bool keeps_whole(const unsigned char* chunk, std::size_t bytes);

// Writes the chunks of `m` from before the audio, or after it, into `out`,
// their positions moved by `move`; returns the bytes written.
std::size_t write_chunks(const Metadata* m, bool after_data, const Move& move, unsigned char* out);

// What the kept chunks of `m` mean in other families' terms: cue points
// and their labels, the sampler's note and first loop, the INFO texts.
void wav_notes_of(const Metadata& m, const Format& f, Notes& n);

// The chunks for `n`: cue points, their labels, a sampler chunk, INFO.
void wav_put_notes(const Notes& n, Metadata& m, Format& f);

} // namespace container

// IFF files made byte by byte for the tests, from the layouts of AIFF,
// AIFF-C and 8SVX: big-endian numbers, chunks padded to an even size, the
// 80-bit rate, COMM, SSND and VHDR bodies, and where chunks are found.
#pragma once

#include "model.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

inline void be(Bytes& b, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void iff_chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t declared = 0)
{
    b.insert(b.end(), id, id + 4);
    be(b, declared != 0 ? declared : body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        b.push_back(0);
}

// An 80-bit extended number of exponent `exponent` (biased) and mantissa
// `mantissa`, as written by hand: 44100 is 0x400E AC44000000000000.
inline Bytes extended(std::uint16_t exponent, std::uint64_t mantissa)
{
    Bytes b;
    be(b, exponent, 2);
    be(b, mantissa, 8);
    return b;
}

inline Bytes whole_rate(std::uint32_t hz)
{
    int top = 31;
    while ((hz >> top) == 0)
        --top;
    return extended(static_cast<std::uint16_t>(16383 + top), std::uint64_t{hz} << (63 - top));
}

// A COMM body: channels, frames, bits, the rate; and for AIFF-C a type and
// an empty name.
inline Bytes comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                  const Bytes& rate, const char* type = nullptr)
{
    Bytes c;
    be(c, channels, 2);
    be(c, frames, 4);
    be(c, bits, 2);
    c.insert(c.end(), rate.begin(), rate.end());
    if (type != nullptr) {
        c.insert(c.end(), type, type + 4);
        c.insert(c.end(), {0, 0});
    }
    return c;
}

// A whole file: FORM, `kind`, the chunks given, then SSND with `offset`
// bytes before `audio`.
inline Bytes iff_file(const char* kind, const std::vector<std::pair<const char*, Bytes>>& chunks,
                      const Bytes& audio, std::uint32_t offset = 0)
{
    Bytes b{'F', 'O', 'R', 'M', 0, 0, 0, 0};
    b.insert(b.end(), kind, kind + 4);
    for (const auto& [id, body] : chunks)
        iff_chunk(b, id, body);
    Bytes ssnd;
    be(ssnd, offset, 4);
    be(ssnd, 0, 4);
    ssnd.insert(ssnd.end(), offset, 0xAB);
    ssnd.insert(ssnd.end(), audio.begin(), audio.end());
    iff_chunk(b, "SSND", ssnd);
    const std::size_t form = b.size() - 8;
    for (std::size_t i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>(form >> (24 - 8 * i));
    return b;
}

inline std::uint32_t be32_at(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Where the body of the first chunk `id` of an IFF file is, or 0.
inline std::size_t find_iff(const Bytes& b, const char* id)
{
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::size_t size = be32_at(b, at + 4);
        if (std::equal(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(at)))
            return at + 8;
        at += 8 + size + size % 2;
    }
    return 0;
}

// The samples of an IFF file: SSND's, after its offset.
inline Bytes sound_of(const Bytes& b)
{
    const std::size_t at = find_iff(b, "SSND");
    if (at == 0)
        return {};
    const std::size_t size = be32_at(b, at - 4);
    const std::size_t start = at + 8 + be32_at(b, at);
    return {b.begin() + static_cast<std::ptrdiff_t>(start),
            b.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// A VHDR body: one-shot and repeat parts, a rate, one octave, no
// compression, full volume.
inline Bytes vhdr(std::uint32_t one_shot, std::uint32_t repeat, std::uint16_t rate)
{
    Bytes v;
    be(v, one_shot, 4);
    be(v, repeat, 4);
    be(v, 0, 4);
    be(v, rate, 2);
    v.insert(v.end(), {1, 0});
    be(v, 0x10000, 4);
    return v;
}

// An 8SVX file of `body`, stereo (CHAN 6) if asked.
inline Bytes iff_file_8svx(const Bytes& v, const Bytes& body, bool stereo = false)
{
    Bytes b{'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X'};
    iff_chunk(b, "VHDR", v);
    if (stereo)
        iff_chunk(b, "CHAN", {0, 0, 0, 6});
    iff_chunk(b, "BODY", body);
    const std::size_t form = b.size() - 8;
    for (std::size_t i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>(form >> (24 - 8 * i));
    return b;
}

// WAV files made byte by byte for the tests, from the layout of RIFF/WAVE:
// the RIFF header, chunks padded to an even size, fmt bodies of each kind.
#pragma once

#include "model.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

inline constexpr std::uint16_t EXTENSIBLE = 0xFFFE;

// `v` as `bytes` little-endian bytes at the end of `b` (zeros past its 8).
inline void put(Bytes& b, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<unsigned char>(i < 8 ? v >> (8 * i) : 0));
}

// The `bytes` little-endian bytes at `p` as a number.
inline std::uint64_t le(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The 32-bit little-endian number at `at` of `b`.
inline std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(le(b.data() + at, 4));
}

// A chunk of `id` holding `body`, declaring `declared` bytes where not 0.
inline void chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t declared = 0)
{
    b.insert(b.end(), id, id + 4);
    put(b, declared != 0 ? declared : body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        b.push_back(0); // the pad byte
}

// A cue chunk body: a count, then for each point (ID, frame) its ID, its
// position, the data chunk, chunk and block starts of 0, and its offset.
inline Bytes cue_body(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& points)
{
    Bytes cue;
    put(cue, points.size(), 4);
    for (const auto& [id, at] : points) {
        put(cue, id, 4);
        put(cue, at, 4);
        cue.insert(cue.end(), {'d', 'a', 't', 'a'});
        put(cue, 0, 8);
        put(cue, at, 4);
    }
    return cue;
}

// A smpl chunk body: no maker or product, the period of a frame in ns,
// MIDI note 60, then one forward loop over frames [start, end] (end
// inclusive) on the cue point `cue`.
inline Bytes smpl_body(std::uint32_t period, std::uint32_t cue, std::uint32_t start,
                       std::uint32_t end)
{
    Bytes smpl;
    put(smpl, 0, 8);
    put(smpl, period, 4);
    put(smpl, 60, 4);
    put(smpl, 0, 12);
    put(smpl, 1, 4); // one loop
    put(smpl, 0, 4);
    put(smpl, cue, 4);
    put(smpl, 0, 4); // forward
    put(smpl, start, 4);
    put(smpl, end, 4);
    put(smpl, 0, 8); // fraction, play count
    return smpl;
}

// A PEAK chunk body of version 1, one channel: `value` (the bits of a
// 32-bit float) at frame `at`.
inline Bytes peak_body(std::uint32_t value, std::uint32_t at)
{
    Bytes peak;
    put(peak, 1, 4);
    put(peak, 0, 4);
    put(peak, value, 4);
    put(peak, at, 4);
    return peak;
}

// A fmt chunk body; an EXTENSIBLE one has the sub-format `sub`, its GUID
// spoiled unless `known_guid`.
inline Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits, std::uint16_t sub = 0, bool known_guid = true)
{
    Bytes f;
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    put(f, tag, 2);
    put(f, channels, 2);
    put(f, rate, 4);
    put(f, std::uint64_t{rate} * align, 4);
    put(f, align, 2);
    put(f, bits, 2);
    if (tag == EXTENSIBLE) {
        put(f, 22, 2);
        put(f, bits, 2);
        put(f, 0x3F, 4); // a channel mask
        put(f, sub, 2);
        const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + 14);
        if (!known_guid)
            f.back() ^= 1;
    }
    return f;
}

// A WAV file: RIFF header, the chunks given, then the data chunk's header
// declaring `data_size`, then `audio`.
inline Bytes wav_file(const std::vector<std::pair<const char*, Bytes>>& chunks,
                      std::uint32_t data_size, const Bytes& audio = {})
{
    Bytes b{'R', 'I', 'F', 'F'};
    put(b, 0xFFFFFFFF, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    for (const auto& [id, body] : chunks)
        chunk(b, id, body);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, data_size, 4);
    b.insert(b.end(), audio.begin(), audio.end());
    return b;
}

// The first `n` bytes of `b`.
inline Bytes first(const Bytes& b, std::size_t n)
{
    return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Chunks a writer places around fmt and data: JUNK holding room for a ds64
// chunk right after the RIFF header (where the sizes are written at the
// end), chunks between fmt and data, and after the data.
struct Around {
    bool junk = false;
    std::vector<std::pair<const char*, Bytes>> before;
    std::vector<std::pair<const char*, Bytes>> after;
};

// A whole WAV file as a writer lays it out: RIFF with its true size, the fmt
// chunk `fmt`, the data chunk holding `data`, padded to an even size, and
// the chunks `around` them.
inline Bytes whole_wav(const Bytes& fmt, const Bytes& data, const Around& around = {})
{
    Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    if (around.junk)
        chunk(b, "JUNK", Bytes(28, 0));
    chunk(b, "fmt ", fmt);
    for (const auto& [id, body] : around.before)
        chunk(b, id, body);
    chunk(b, "data", data);
    for (const auto& [id, body] : around.after)
        chunk(b, id, body);
    const std::size_t riff = b.size() - 8;
    for (std::size_t i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    return b;
}

// Where the body of the first chunk `id` of a RIFF file is (of a LIST, the
// first of kind `list`), or 0.
inline std::size_t find_chunk(const Bytes& b, const char* id, const char* list = nullptr)
{
    const auto is = [&b](std::size_t at, const char* want) {
        return at + 4 <= b.size() &&
               std::equal(want, want + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::size_t size = le32(b, at + 4);
        if (is(at, id) && (list == nullptr || is(at + 8, list)))
            return at + 8;
        at += 8 + size + size % 2;
    }
    return 0;
}

// The data chunk of a WAV file; a stream's (of no size known) runs to the
// end of the file.
inline Bytes wav_audio(const Bytes& b)
{
    const std::size_t at = find_chunk(b, "data");
    if (at == 0)
        return {};
    const std::size_t size = std::min<std::size_t>(le32(b, at - 4), b.size() - at);
    return {b.begin() + static_cast<std::ptrdiff_t>(at),
            b.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

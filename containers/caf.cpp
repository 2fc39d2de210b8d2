// Apple's Core Audio Format (CAF): a file header, then chunks of a four-byte
// type and a 64-bit size, unpadded; desc says the samples, data holds
// them after an edit count, with a size of -1 where a stream wrote it. All
// numbers are big-endian; the rate is a 64-bit IEEE number.
#include "bytes.hpp"
#include "chunks.hpp"
#include "rooms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace container {

namespace {

using namespace bytes;
using chunks::refuse;

// "caff", the version (1) and flags (0).
constexpr std::size_t MAGIC_BYTES = 8;
constexpr std::size_t CHUNK_HEADER_BYTES = 12;
// desc: the rate, the format, its flags, bytes and frames per packet,
// channels, bits per channel.
constexpr std::size_t DESC_BYTES = 32;
// data's edit count, before the samples.
constexpr std::size_t EDIT_COUNT_BYTES = 4;
constexpr std::uint64_t TO_THE_END = UINT64_MAX; // -1
// desc's format flags.
constexpr std::uint32_t IS_FLOAT = 1;
constexpr std::uint32_t IS_LITTLE_ENDIAN = 2;

constexpr chunks::Shape SHAPE{.file_header = MAGIC_BYTES,
                              .id_bytes = 4,
                              .size_bytes = 8,
                              .big_endian = true,
                              .align = 1,
                              .size_counts_header = false};

// Kept as they are: the channel layout and the strings of information.
bool is_kept(const unsigned char* id)
{
    return is(id, "chan") || is(id, "info");
}

// A whole rate of a 64-bit IEEE number, or its whole part and fraction in
// 2^-64ths; false where it is out of range.
bool take_rate(const unsigned char* p, Format& f)
{
    const std::uint64_t bits = be64(p);
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    if (!(rate >= 1 && rate <= 0x7FFFFFFF))
        return false;
    const double whole = std::floor(rate);
    f.rate = static_cast<std::uint32_t>(whole);
    f.rate_inexact = whole != rate;
    f.rate_fraction = f.rate_inexact ? static_cast<std::uint64_t>(std::ldexp(rate - whole, 64)) : 0;
    return true;
}

void take_desc(Reading& r)
{
    const unsigned char* d = r.part;
    const std::uint32_t flags = be32(d + 12);
    const std::uint32_t packet = be32(d + 16);
    const std::uint32_t frames = be32(d + 20);
    const std::uint32_t channels = be32(d + 24);
    const std::uint32_t bits = be32(d + 28);
    Format& f = r.format;
    if (is(d + 8, "lpcm")) {
        f.coding = (flags & IS_FLOAT) != 0 ? Coding::FLOAT : Coding::SIGNED;
    } else if (is(d + 8, "ulaw") || is(d + 8, "alaw")) {
        f.coding = is(d + 8, "ulaw") ? Coding::MULAW : Coding::ALAW;
    } else {
        char shown[5] = {};
        for (std::size_t i = 0; i < 4; ++i)
            shown[i] = is_chunk_id(d + 8) ? static_cast<char>(d[8 + i]) : '?';
        r.verdict = Verdict::BAD;
        (void)std::snprintf(r.problem, sizeof r.problem,
                            "its CAF format '%s' is compressed or unknown", shown);
        return;
    }
    const bool companded = f.coding == Coding::MULAW || f.coding == Coding::ALAW;
    const std::uint32_t stored = companded ? 8 : bits;
    if (channels == 0)
        return refuse(r, "it has no channels");
    if (f.coding == Coding::FLOAT && stored != 32 && stored != 64)
        return refuse(r, "its float samples are not of 32 or 64 bits");
    if (stored < 1 || stored > 64)
        return refuse(r, "its samples are not of 1 to 64 bits");
    if (frames != 1 || packet != channels * ((stored + 7) / 8) || packet > 0xFFFF)
        return refuse(r, "its CAF packets are not frames of whole samples");
    if (!take_rate(d, f))
        return refuse(r, "its rate is out of range");
    f.channels = static_cast<std::uint16_t>(channels);
    f.bits = static_cast<std::uint16_t>(stored);
    f.frame_bytes = static_cast<std::uint16_t>(packet);
    f.big_endian = (flags & IS_LITTLE_ENDIAN) == 0;
    r.have_format = true;
}

bool take_chunk(Reading& r)
{
    if (is(r.id, "desc")) {
        chunks::gather_format(r, DESC_BYTES, "it has two desc chunks",
                              "its desc chunk is too short");
        return true;
    }
    if (is(r.id, "pakt")) {
        refuse(r, "its CAF audio is in packets of several sizes (compressed), which pointup "
                  "does not read");
        return true;
    }
    if (is(r.id, "data")) {
        if (!r.have_format)
            refuse(r, "it has no desc chunk before its data");
        else if (r.size != TO_THE_END && r.size < EDIT_COUNT_BYTES)
            refuse(r, "its data chunk is too short");
        else
            chunks::gather(r, EDIT_COUNT_BYTES);
        return true;
    }
    if (r.size == TO_THE_END)
        refuse(r, "a chunk other than data has no size");
    return r.verdict == Verdict::BAD;
}

void take_part(Reading& r)
{
    if (is(r.id, "desc"))
        return take_desc(r);
    const bool to_end = r.size == TO_THE_END;
    r.data_size = to_end ? UNKNOWN_SIZE : r.size - EDIT_COUNT_BYTES;
    if (to_end)
        r.placeholder = r.size;
    chunks::audio(r);
}

void take_file_header(Reading& r)
{
    if (!is(r.part, "caff") || be16(r.part + 4) != 1)
        refuse(r, "it is not a CAF file of version 1");
}

constexpr chunks::Room ROOM{
    .shape = SHAPE,
    .closing = {"data", "desc", nullptr},
    .is_kept = is_kept,
    .file_header = take_file_header,
    .chunk = take_chunk,
    .part = take_part,
};

bool may_begin(const unsigned char* data, std::size_t size)
{
    return std::memcmp(data, "caff", size < 4 ? size : 4) == 0;
}

// The chunks of `m` from before the audio or after it, each under a 64-bit
// size and without the pad byte it is stored with.
std::size_t write_chunks(const Metadata* m, bool after_data, unsigned char* out)
{
    std::size_t n = 0;
    for (std::size_t i = 0; m != nullptr && i < m->count; ++i) {
        const Chunk& c = m->chunks[i];
        if (c.after_data != after_data)
            continue;
        const unsigned char* stored = m->store + c.at;
        const std::size_t body = be32(stored + 4);
        std::memcpy(out + n, stored, 4);
        put_be64(out + n + 4, body);
        std::memcpy(out + n + CHUNK_HEADER_BYTES, stored + 8, body);
        n += CHUNK_HEADER_BYTES + body;
    }
    return n;
}

std::size_t write_header(const Layout& l, unsigned char* out)
{
    const Format& f = l.format;
    put_id(out, "caff");
    put_be16(out + 4, 1);
    put_be16(out + 6, 0);
    unsigned char* at = out + MAGIC_BYTES;
    put_id(at, "desc");
    put_be64(at + 4, DESC_BYTES);
    at += CHUNK_HEADER_BYTES;
    const double rate = l.rate;
    std::uint64_t rate_bits = 0;
    std::memcpy(&rate_bits, &rate, sizeof rate);
    put_be64(at, rate_bits);
    const bool companded = f.coding == Coding::MULAW || f.coding == Coding::ALAW;
    put_id(at + 8, f.coding == Coding::MULAW ? "ulaw" : f.coding == Coding::ALAW ? "alaw" : "lpcm");
    const std::uint32_t flags = (f.coding == Coding::FLOAT ? IS_FLOAT : 0) |
                                (!companded && !f.big_endian ? IS_LITTLE_ENDIAN : 0);
    put_be32(at + 12, flags);
    put_be32(at + 16, f.frame_bytes);
    put_be32(at + 20, 1);
    put_be32(at + 24, f.channels);
    put_be32(at + 28, f.bits);
    at += DESC_BYTES;
    at += write_chunks(l.metadata, false, at);
    put_id(at, "data");
    put_be64(at + 4, l.data_bytes == UNKNOWN_SIZE ? TO_THE_END : EDIT_COUNT_BYTES + l.data_bytes);
    put_be32(at + CHUNK_HEADER_BYTES, 0);
    return static_cast<std::size_t>(at + CHUNK_HEADER_BYTES + EDIT_COUNT_BYTES - out);
}

// No pad: the chunks kept from after the input's audio.
std::size_t write_end(const Layout& l, unsigned char* out)
{
    return l.chunks_after ? write_chunks(l.metadata, true, out) : 0;
}

std::uint64_t max_data(const Format& /*f*/)
{
    return UNKNOWN_SIZE - 1 - HEADER_MAX - METADATA_MAX - CHUNKS_MAX * CHUNK_GROWTH_MAX;
}

const char* cannot_hold(const Format& f)
{
    if (f.coding == Coding::UNSIGNED)
        return "CAF holds signed PCM, float, A-law and mu-law samples (-e signed, or -t raw)";
    if (f.halves)
        return "CAF holds frames of all the channels";
    return nullptr;
}

// Samples in either order, as they come; signed ones of up to 8 bits.
Format holds_as(const Format& f)
{
    return stored_as(f, f.big_endian, Coding::SIGNED);
}

} // namespace

const Container CAF{
    .name = "caf",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin,
    .feed = chunks::feed<ROOM>,
    .header_cut_short = "its CAF header ends before its data",
    .write_header = write_header,
    .max_data = max_data,
    .too_large = "a CAF file holds less than 16 EiB of audio",
    .cannot_hold = cannot_hold,
    .write_end = write_end,
    .streams = true,
    .holds_as = holds_as,
    .family = "caf",
    .chunk_follows = chunks::follows<SHAPE>,
};

} // namespace container

// Apple's Core Audio Format (CAF): a file header, then chunks of a four-byte
// type and a 64-bit size, unpadded; desc says the samples, data holds
// them after an edit count, with a size of -1 where a stream wrote it. All
// numbers are big-endian; the rate is a 64-bit IEEE number.
#include "bytes.hpp"
#include "chunks.hpp"
#include "notes.hpp"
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

// Kept: the channel layout and the strings of information as they are,
// markers and regions with their positions moved.
bool is_kept(const unsigned char* id)
{
    return is(id, "chan") || is(id, "info") || is(id, "mark") || is(id, "regn");
}

// A marker (28 bytes): its type, its position in frames (a 64-bit IEEE
// number), its ID, a SMPTE time and a channel. mark holds a SMPTE time
// type and a count, then markers; regn the same, then regions of an ID,
// flags and a count of markers each.
constexpr std::size_t MARKER_BYTES = 28;

double position_of(const unsigned char* marker)
{
    const std::uint64_t bits = be64(marker + 4);
    double at = 0;
    std::memcpy(&at, &bits, sizeof at);
    return at;
}

void put_position(unsigned char* marker, double at)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &at, sizeof bits);
    put_be64(marker + 4, bits);
}

// Calls take(marker) on each marker of a mark or regn body of `size`.
template <typename Byte, typename Take>
void each_marker(Byte* body, std::size_t size, bool regions, Take take)
{
    std::size_t at = 8;
    const std::uint32_t count = size >= 8 ? be32(body + 4) : 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t markers = 1;
        if (regions) {
            if (at + 12 > size)
                return;
            markers = be32(body + at + 8);
            at += 12;
        }
        for (std::uint32_t j = 0; j < markers; ++j, at += MARKER_BYTES) {
            if (at + MARKER_BYTES > size)
                return;
            take(body + at);
        }
    }
}

// A position to the first output frame that holds its input frame; one
// that is no frame (negative, past 2^53) stays.
void move_marker(unsigned char* marker, const Move& move)
{
    const double at = position_of(marker);
    if (at >= 0 && at < 9007199254740992.0)
        put_position(marker,
                     static_cast<double>(first_holding(move, static_cast<std::uint64_t>(at))));
}

// The texts of info, as other families name them.
constexpr const char* INFO_KEYS[TEXT_KINDS] = {"title", "artist", "copyright", "comments"};

// Calls take(key, value) for each pair of the info body of `size`: a
// count, then pairs of strings ended by NULs.
template <typename Take>
void each_info(const unsigned char* body, std::size_t size, Take take)
{
    std::size_t at = 4;
    const auto string_at = [&](std::size_t& p) -> Text {
        const std::size_t start = p;
        while (p < size && body[p] != 0)
            ++p;
        const Text t{body + start, p - start};
        ++p;
        return t;
    };
    for (std::uint32_t k = size >= 4 ? be32(body) : 0; k > 0 && at < size; --k) {
        const Text key = string_at(at);
        if (at > size)
            return;
        const Text value = string_at(at);
        if (at > size)
            return;
        take(key, value);
    }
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
        r.verdict = Verdict::BAD;
        (void)std::snprintf(r.problem, sizeof r.problem,
                            "its CAF format '%s' is compressed or unknown", shown_id(d + 8).text);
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
std::size_t write_chunks(const Metadata* m, bool after_data, const Move& move, unsigned char* out)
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
        unsigned char* at = out + n + CHUNK_HEADER_BYTES;
        std::memcpy(at, stored + 8, body);
        if (is(stored, "mark") || is(stored, "regn"))
            each_marker(at, body, is(stored, "regn"),
                        [&move](unsigned char* marker) { move_marker(marker, move); });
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
    at += write_chunks(l.metadata, false, l.move, at);
    put_id(at, "data");
    put_be64(at + 4, l.data_bytes == UNKNOWN_SIZE ? TO_THE_END : EDIT_COUNT_BYTES + l.data_bytes);
    put_be32(at + CHUNK_HEADER_BYTES, 0);
    return static_cast<std::size_t>(at + CHUNK_HEADER_BYTES + EDIT_COUNT_BYTES - out);
}

// No pad: the chunks kept from after the input's audio.
std::size_t write_end(const Layout& l, unsigned char* out)
{
    return l.chunks_after ? write_chunks(l.metadata, true, l.move, out) : 0;
}

std::uint64_t max_data(const Format& /*f*/)
{
    return UNKNOWN_SIZE - 1 - HEADER_MAX - METADATA_MAX - CHUNKS_MAX * CHUNK_GROWTH_MAX;
}

const char* cannot_hold(const Format& f)
{
    if (f.coding == Coding::UNSIGNED)
        return "CAF holds signed PCM, float, A-law and mu-law samples (-e signed, or -t raw)";
    return nullptr;
}

// Samples in either order, as they come; signed ones of up to 8 bits.
Format holds_as(const Format& f)
{
    return stored_as(f, f.big_endian, Coding::SIGNED);
}

// The texts of info and the markers of mark.
void notes_of(const Metadata& m, const Format& /*f*/, Notes& n)
{
    for (std::size_t i = 0; i < m.count; ++i) {
        std::size_t size = 0;
        const unsigned char* body = kept_body(m, m.chunks[i], true, size);
        const unsigned char* id = body - 8;
        if (is(id, "info"))
            each_info(body, size, [&n](const Text& key, const Text& value) {
                for (std::size_t k = 0; k < TEXT_KINDS; ++k)
                    if (n.texts[k].bytes == nullptr && key.size == std::strlen(INFO_KEYS[k]) &&
                        std::memcmp(key.bytes, INFO_KEYS[k], key.size) == 0)
                        n.texts[k] = value;
            });
        if (is(id, "mark"))
            each_marker(body, size, false, [&n](const unsigned char* marker) {
                const double at = position_of(marker);
                if (at >= 0 && at < 9007199254740992.0)
                    add_marker(n, be32(marker + 12), static_cast<std::uint64_t>(at), {nullptr, 0});
            });
    }
}

// An info chunk of the texts, and a mark chunk of the markers (their
// names, a loop and a note have no place here).
unsigned put_notes(const Notes& n, Metadata& m, Format& /*f*/)
{
    const unsigned left = loop_left(n) | note_left(n);
    std::size_t pairs = 0;
    std::size_t size = 4;
    for (std::size_t k = 0; k < TEXT_KINDS; ++k)
        if (n.texts[k].size > 0) {
            ++pairs;
            size += std::strlen(INFO_KEYS[k]) + 1 + n.texts[k].size + 1;
        }
    if (unsigned char* info = pairs > 0 ? add_chunk(m, "info", size, true) : nullptr;
        info != nullptr) {
        put_be32(info, pairs);
        std::size_t at = 4;
        for (std::size_t k = 0; k < TEXT_KINDS; ++k)
            if (const Text& t = n.texts[k]; t.size > 0) {
                const std::size_t key = std::strlen(INFO_KEYS[k]);
                std::memcpy(info + at, INFO_KEYS[k], key);
                at += key + 1;
                std::memcpy(info + at, t.bytes, t.size);
                at += t.size + 1;
            }
    }
    if (n.marker_count == 0)
        return left;
    unsigned char* mark = add_chunk(m, "mark", 8 + n.marker_count * MARKER_BYTES, true);
    if (mark == nullptr)
        return left;
    put_be32(mark + 4, n.marker_count);
    for (std::size_t j = 0; j < n.marker_count; ++j) {
        unsigned char* marker = mark + 8 + j * MARKER_BYTES;
        put_position(marker, static_cast<double>(n.markers[j].at));
        put_be32(marker + 12, n.markers[j].id);
    }
    return left;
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
    .notes_of = notes_of,
    .put_notes = put_notes,
    .chunk_follows = chunks::follows<SHAPE>,
};

} // namespace container

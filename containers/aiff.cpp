// The IFF containers of the Macintosh world, AIFF and AIFF-C: the header
// read chunk by chunk from the bytes that arrive, and written for a format,
// sizes and the chunks kept. All numbers are big-endian; the rate is an
// 80-bit IEEE extended number.
#include "chunks.hpp"
#include "iff.hpp"
#include "notes.hpp"
#include "rooms.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace container {

namespace {

using namespace iff;

// "FORM", the size of the rest, "AIFF" or "AIFC".
constexpr std::size_t MAGIC_BYTES = 12;
// COMM: channels, frames, bits and the rate (18 bytes); AIFF-C adds the
// compression type, then its name as a Pascal string, which is skipped.
constexpr std::size_t COMM_BYTES = 18;
constexpr std::size_t COMM_C_BYTES = 22;
// SSND's fixed part: the offset of the samples, and a block size.
constexpr std::size_t SSND_BYTES = 8;
// FVER's body: the version of AIFF-C, of May 1990.
constexpr std::uint32_t AIFC_VERSION = 0xA2805140;
constexpr std::size_t FVER_BYTES = 4;
static_assert(COMM_C_BYTES <= PART_MAX, "a reading gathers a COMM chunk's fixed part");

using chunks::refuse;

// The rate of an 80-bit extended number: a sign, a 15-bit exponent biased
// by 16383 and a 64-bit mantissa whose top bit is the whole one. Whole
// numbers of Hz come back as they are; others with their fraction in
// 2^-64ths, flagged.
struct Rate {
    std::uint32_t hz;
    bool whole;
    std::uint64_t fraction;
};

Rate extended_rate(const unsigned char* p)
{
    const Rate none{0, true, 0};
    if ((p[0] & 0x80) != 0)
        return none;
    const int exponent = (p[0] & 0x7F) << 8 | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    // The value is mantissa * 2^(exponent - 16383 - 63); rates of 1 to
    // 2^31 - 1 have a binary exponent of 0 to 30.
    const int shift = 16383 + 63 - exponent;
    if (mantissa == 0 || shift < 33 || shift > 63)
        return none;
    const std::uint64_t hz = mantissa >> shift;
    const std::uint64_t rest = mantissa & ((std::uint64_t{1} << shift) - 1);
    return {static_cast<std::uint32_t>(hz), rest == 0, rest << (64 - shift)};
}

// A whole rate as an 80-bit extended number.
void put_extended(unsigned char* p, std::uint32_t hz)
{
    int top = 31;
    while (top > 0 && (hz >> top) == 0)
        --top;
    const int exponent = 16383 + top;
    put_be16(p, static_cast<std::uint32_t>(exponent));
    const std::uint64_t mantissa = std::uint64_t{hz} << (63 - top);
    for (int i = 0; i < 8; ++i)
        p[2 + i] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
}

// AIFF-C's compression types read, and how their samples are coded:
// big-endian PCM unless said otherwise.
struct Compression {
    const char* type;
    Coding coding;
    std::uint16_t bits; // 0: as COMM says
    bool big_endian;
};

constexpr Compression COMPRESSIONS[] = {
    {"NONE", Coding::SIGNED, 0, true},  {"twos", Coding::SIGNED, 0, true},
    {"sowt", Coding::SIGNED, 0, false}, {"in24", Coding::SIGNED, 24, true},
    {"in32", Coding::SIGNED, 32, true}, {"raw ", Coding::UNSIGNED, 8, true},
    {"fl32", Coding::FLOAT, 32, true},  {"FL32", Coding::FLOAT, 32, true},
    {"fl64", Coding::FLOAT, 64, true},  {"FL64", Coding::FLOAT, 64, true},
    {"alaw", Coding::ALAW, 8, true},    {"ALAW", Coding::ALAW, 8, true},
    {"ulaw", Coding::MULAW, 8, true},   {"ULAW", Coding::MULAW, 8, true},
};

// The chunks kept from an AIFF or AIFF-C file: names, authors, copyright,
// annotations and comments as they are, markers moved, the instrument's
// loops (which name markers) as they are.
bool is_kept(const unsigned char* id)
{
    constexpr const char* KEPT[] = {"NAME", "AUTH", "(c) ", "ANNO", "COMT", "MARK", "INST"};
    return std::any_of(std::begin(KEPT), std::end(KEPT), [id](const char* k) { return is(id, k); });
}

// The compression named by the 4 bytes at `type`; null for one not read,
// whose name then goes into r's problem.
const Compression* compression_named(Reading& r, const unsigned char* type)
{
    const auto* found = std::find_if(std::begin(COMPRESSIONS), std::end(COMPRESSIONS),
                                     [type](const Compression& k) { return is(type, k.type); });
    if (found != std::end(COMPRESSIONS))
        return found;
    r.verdict = Verdict::BAD;
    (void)std::snprintf(r.problem, sizeof r.problem,
                        "its AIFF-C compression '%s' is compressed or unknown",
                        shown_id(type).text);
    return nullptr;
}

// Takes the COMM chunk's fixed part from r.part.
void take_comm(Reading& r, bool aifc)
{
    const unsigned char* c = r.part;
    const std::uint16_t channels = be16(c);
    std::uint16_t bits = be16(c + 6);
    const Rate rate = extended_rate(c + 8);
    // AIFF's samples are those of AIFF-C's first compression, NONE.
    const Compression* how = aifc ? compression_named(r, c + 18) : COMPRESSIONS;
    if (how == nullptr)
        return;
    if (how->bits != 0)
        bits = how->bits;
    if (channels == 0)
        return refuse(r, "it has no channels");
    if (how->coding == Coding::FLOAT && bits != 32 && bits != 64)
        return refuse(r, "its float samples are not of 32 or 64 bits");
    if (how->coding != Coding::FLOAT && (bits < 1 || bits > 32))
        return refuse(r, "its samples are not of 1 to 32 bits");
    if (rate.hz == 0 || rate.hz > 0x7FFFFFFF)
        return refuse(r, "its rate is out of range");
    const std::uint32_t frame = std::uint32_t{channels} * ((bits + 7U) / 8);
    if (frame > 0xFFFF)
        return refuse(r, "its frames are too wide");
    Format& out = r.format;
    out.coding = how->coding;
    out.channels = channels;
    out.bits = bits;
    out.frame_bytes = static_cast<std::uint16_t>(frame);
    out.big_endian = how->big_endian;
    out.rate = rate.hz;
    out.rate_inexact = !rate.whole;
    out.rate_fraction = rate.fraction;
    std::memcpy(out.record_id, "COMM", 4);
    r.have_format = true;
}

// The chunk whose ID and size the reading holds, before the audio.
template <bool AIFC>
bool take_chunk(Reading& r)
{
    if (is(r.id, "COMM")) {
        const std::size_t need = AIFC ? COMM_C_BYTES : COMM_BYTES;
        chunks::gather_format(r, need, "it has two COMM chunks", "its COMM chunk is too short");
        return true;
    }
    if (is(r.id, "SSND")) {
        if (r.data_at != UNKNOWN_SIZE)
            refuse(r, "it has two SSND chunks");
        // A size of 0 is a stream's, which says none.
        else if (r.size != 0 && r.size < SSND_BYTES)
            refuse(r, "its SSND chunk is too short");
        else
            chunks::gather(r, SSND_BYTES);
        return true;
    }
    return false;
}

// SSND's offset and block size, from r.part: the samples start `offset`
// bytes on; a size of 0 says none is known (a stream). Before COMM, they
// are passed over, and the header goes on to the end of the FORM.
void take_ssnd(Reading& r)
{
    const std::uint32_t offset = be32(r.part);
    const std::uint64_t size = r.size;
    if (size != 0 && offset > size - SSND_BYTES)
        return refuse(r, "its SSND offset lies past its end");
    r.data_size = size == 0 ? UNKNOWN_SIZE : size - SSND_BYTES - offset;
    if (size == 0)
        r.placeholder = 0;
    if (!r.have_format) {
        if (size == 0)
            return refuse(r, "its sound data, of no size, comes before its COMM chunk");
        r.data_at = r.position + offset;
        return;
    }
    chunks::audio(r, offset);
}

template <bool AIFC>
void take_part(Reading& r)
{
    if (is(r.id, "COMM"))
        take_comm(r, AIFC);
    else
        take_ssnd(r);
}

// A header whose sound data came before its COMM ends with the FORM.
void form_ended(Reading& r)
{
    if (!r.have_format)
        refuse(r, "it has no COMM chunk");
    else
        r.verdict = Verdict::TAKEN;
}

template <bool AIFC>
void take_form_header(Reading& r)
{
    if (!is(r.part, "FORM") || !is(r.part + 8, AIFC ? "AIFC" : "AIFF"))
        return refuse(r, AIFC ? "it is not an AIFF-C file" : "it is not an AIFF file");
    r.form_end = 8 + std::uint64_t{be32(r.part + 4)};
}

template <bool AIFC>
constexpr chunks::Room ROOM{
    .shape = SHAPE,
    .closing = {"SSND", "COMM", nullptr},
    .is_kept = is_kept,
    .file_header = take_form_header<AIFC>,
    .chunk = take_chunk<AIFC>,
    .part = take_part<AIFC>,
    .form_ended = form_ended,
};

template <bool AIFC>
bool may_begin(const unsigned char* data, std::size_t size)
{
    return may_begin_form(data, size, AIFC ? "AIFC" : "AIFF");
}

// The compression type an AIFF-C file names for `f`; null where there is
// none.
const char* compression_of(const Format& f)
{
    switch (f.coding) {
    case Coding::SIGNED:
        return f.bits > 8 && !f.big_endian ? "sowt" : "NONE";
    case Coding::UNSIGNED:
        return f.bits == 8 ? "raw " : nullptr;
    case Coding::FLOAT:
        return !f.big_endian ? nullptr : f.bits == 32 ? "fl32" : "fl64";
    case Coding::ALAW:
        return "alaw";
    case Coding::MULAW:
        return "ulaw";
    }
    return nullptr;
}

// Calls take(marker) for each marker of the MARK body of `size` bytes at
// `body` (a count, then an ID, a position and a padded Pascal string
// each), with where the marker starts; stops where take returns false.
template <typename Byte, typename Take>
void each_marker(Byte* body, std::size_t size, Take take)
{
    std::size_t p = 2;
    for (std::uint32_t k = size >= 2 ? be16(body) : 0; k > 0 && p + 7 <= size; --k) {
        if (!take(body + p))
            return;
        p += 6 + padded(std::size_t{1} + body[p + 6]);
    }
}

// The marker `id` of the MARK body at `body`: where its position is, or
// null.
unsigned char* marker_position(unsigned char* body, std::size_t size, std::uint16_t id)
{
    unsigned char* found = nullptr;
    each_marker(body, size, [&](unsigned char* marker) {
        if (be16(marker) == id)
            found = marker + 2;
        return found == nullptr;
    });
    return found;
}

// INST's loops (sustain at 8, release at 14: a play mode, then the IDs of
// the markers at its start and past its end) over the markers of the MARK
// body at `body`, moved: a loop that came out shorter than a frame (a step
// of the output longer than it) is given one.
void widen_loops(const Metadata& m, unsigned char* body, std::size_t size)
{
    for (std::size_t i = 0; i < m.count; ++i) {
        const unsigned char* inst = m.store + m.chunks[i].at;
        if (!is(inst, "INST") || be32(inst + 4) < 20)
            continue;
        for (const std::size_t loop : {std::size_t{8}, std::size_t{14}}) {
            const unsigned char* l = inst + CHUNK_HEADER_BYTES + loop;
            unsigned char* start = marker_position(body, size, be16(l + 2));
            unsigned char* end = marker_position(body, size, be16(l + 4));
            if (be16(l) != 0 && start != nullptr && end != nullptr && start != end &&
                be32(end) <= be32(start) && be32(start) < 0xFFFFFFFF)
                put_be32(end, be32(start) + 1);
        }
        return;
    }
}

// Writes the chunks of `m` from before the audio or after it, MARK's
// positions moved by `move`; returns the bytes written.
std::size_t write_chunks(const Metadata* m, bool after_data, const Move& move, unsigned char* out)
{
    return chunks::copy_chunks(m, after_data, out, [&](unsigned char* at, std::size_t bytes) {
        if (!is(at, "MARK"))
            return;
        const std::size_t size = bytes - CHUNK_HEADER_BYTES;
        unsigned char* body = at + CHUNK_HEADER_BYTES;
        each_marker(body, size, [&move](unsigned char* marker) {
            put_be32(marker + 2, clamp32(first_holding(move, be32(marker + 2))));
            return true;
        });
        widen_loops(*m, body, size);
    });
}

template <bool AIFC>
std::size_t write_header(const Layout& l, unsigned char* out)
{
    const Format& f = l.format;
    const std::size_t before = chunk_bytes(l.metadata, false);
    const std::size_t after = l.chunks_after ? chunk_bytes(l.metadata, true) : 0;
    // AIFF-C's compression name: empty, a count byte and a pad.
    const std::size_t comm = AIFC ? COMM_C_BYTES + 2 : COMM_BYTES;
    const std::size_t size = MAGIC_BYTES + (AIFC ? CHUNK_HEADER_BYTES + FVER_BYTES : 0) +
                             CHUNK_HEADER_BYTES + comm + before + CHUNK_HEADER_BYTES + SSND_BYTES;
    const bool known = l.data_bytes != UNKNOWN_SIZE;
    const std::uint64_t data = known ? l.data_bytes : 0;
    put_chunk(out, "FORM", size - 8 + padded(data) + after);
    std::copy_n(AIFC ? "AIFC" : "AIFF", 4, out + 8);
    unsigned char* at = out + MAGIC_BYTES;
    if (AIFC) {
        at = put_chunk(at, "FVER", FVER_BYTES);
        put_be32(at, AIFC_VERSION);
        at += FVER_BYTES;
    }
    at = put_chunk(at, "COMM", comm);
    put_be16(at, f.channels);
    put_be32(at + 2, data / f.frame_bytes);
    // A-law and mu-law samples are counted at the 16 bits they stand for.
    const bool companded = f.coding == Coding::ALAW || f.coding == Coding::MULAW;
    put_be16(at + 6, companded ? 16U : f.bits);
    put_extended(at + 8, l.rate);
    if (AIFC) {
        std::copy_n(compression_of(f), 4, at + 18);
        at[22] = 0;
        at[23] = 0;
    }
    at += comm;
    at += write_chunks(l.metadata, false, l.move, at);
    at = put_chunk(at, "SSND", SSND_BYTES + data);
    std::memset(at, 0, SSND_BYTES);
    return size;
}

// The end: the pad byte of an odd SSND chunk, then the chunks kept from
// after the input's audio.
std::size_t write_end(const Layout& l, unsigned char* out)
{
    return chunks::write_end(l, out, write_chunks);
}

// COMM counts bits in 16; readers take PCM of up to 32.
const char* too_wide(const Format& f)
{
    if (f.coding == Coding::SIGNED && f.bits > 32)
        return "AIFF holds PCM samples of up to 32 bits (-t wav holds wider ones)";
    return nullptr;
}

const char* aiff_cannot_hold(const Format& f)
{
    if (f.coding != Coding::SIGNED)
        return "AIFF holds signed PCM only (-t aifc holds the rest)";
    return too_wide(f);
}

const char* aifc_cannot_hold(const Format& f)
{
    if (const char* why = too_wide(f); why != nullptr)
        return why;
    if (f.coding == Coding::UNSIGNED && f.bits != 8)
        return "AIFF-C holds unsigned samples of 8 bits only (-e signed, or -t raw)";
    if (f.coding == Coding::FLOAT && !f.big_endian)
        return "AIFF-C holds big-endian float samples (-t wav holds little-endian ones)";
    return nullptr;
}

// Big-endian samples, and signed ones of up to 8 bits.
Format aiff_holds_as(const Format& f)
{
    return stored_as(f, true, Coding::SIGNED);
}

// PCM in either order where it is 16-bit (sowt is 16-bit little-endian, as
// readers take it), else big-endian; unsigned bytes (raw), and unsigned
// samples of fewer bits turned signed; big-endian float.
Format aifc_holds_as(const Format& f)
{
    Format w = f;
    const std::size_t sample =
        f.halves || f.channels == 0 ? f.frame_bytes : f.frame_bytes / f.channels;
    if (f.coding == Coding::FLOAT || sample != 2)
        w.big_endian = true;
    if (f.coding == Coding::UNSIGNED && f.bits < 8)
        w.coding = Coding::SIGNED;
    return w;
}

void mark_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    each_marker(body, size, [&](const unsigned char* marker) {
        const std::size_t length = marker[6];
        const auto at = static_cast<std::size_t>(marker - body);
        const Text name = at + 7 + length <= size ? text_of(marker + 7, length) : Text{nullptr, 0};
        add_marker(n, be16(marker), be32(marker + 2), name);
        return true;
    });
}

// INST: the base note, then (at 8) the sustain loop's play mode (1
// forward, 2 forward and back) and the IDs of its begin and end markers.
void inst_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    constexpr std::size_t INST_BYTES = 20;
    if (size < INST_BYTES)
        return;
    if (body[0] <= 127)
        n.note = body[0];
    const std::uint16_t mode = be16(body + 8);
    const Marker* begin = marker_with_id(n, be16(body + 10));
    const Marker* end = marker_with_id(n, be16(body + 12));
    if ((mode != 1 && mode != 2) || begin == nullptr || end == nullptr || end->at <= begin->at)
        return;
    n.looped = true;
    n.alternating = mode == 2;
    n.loop_start = begin->at;
    n.loop_end = end->at;
}

void notes_of(const Metadata& m, const Format& /*f*/, Notes& n)
{
    iff_text_notes(m, n);
    // The loop names markers wherever they came.
    for (const bool markers : {true, false})
        for (std::size_t i = 0; i < m.count; ++i) {
            std::size_t size = 0;
            const unsigned char* body = kept_body(m, m.chunks[i], true, size);
            if (!is(body - CHUNK_HEADER_BYTES, markers ? "MARK" : "INST"))
                continue;
            if (markers)
                mark_notes(body, size, n);
            else
                inst_notes(body, size, n);
        }
}

// A marker's name as a Pascal string: a count of up to 255, padded even.
std::size_t name_bytes(const Text& name)
{
    return padded(std::size_t{1} + (name.size < 256 ? name.size : 255));
}

// The ID of the marker at `at` among those written, adding one where none
// is: markers are numbered 1 on, AIFF's IDs being positive.
std::uint16_t marker_at(const Notes& n, std::uint64_t at, std::size_t& added, std::uint64_t* adds)
{
    for (std::size_t j = 0; j < n.marker_count; ++j)
        if (n.markers[j].at == at)
            return static_cast<std::uint16_t>(j + 1);
    for (std::size_t j = 0; j < added; ++j)
        if (adds[j] == at)
            return static_cast<std::uint16_t>(n.marker_count + j + 1);
    adds[added++] = at;
    return static_cast<std::uint16_t>(n.marker_count + added);
}

void put_mark(const Notes& n, Metadata& m, std::size_t added, const std::uint64_t* adds)
{
    std::size_t size = 2 + added * (6 + 2);
    for (std::size_t j = 0; j < n.marker_count; ++j)
        size += 6 + name_bytes(n.markers[j].name);
    unsigned char* mark = add_chunk(m, "MARK", size, true);
    if (mark == nullptr)
        return;
    put_be16(mark, static_cast<std::uint32_t>(n.marker_count + added));
    unsigned char* at = mark + 2;
    for (std::size_t j = 0; j < n.marker_count + added; ++j) {
        const Text name = j < n.marker_count ? n.markers[j].name : Text{nullptr, 0};
        const std::uint64_t frame = j < n.marker_count ? n.markers[j].at : adds[j - n.marker_count];
        put_be16(at, static_cast<std::uint32_t>(j + 1));
        put_be32(at + 2, frame > 0xFFFFFFFF ? 0xFFFFFFFF : frame);
        const std::size_t length = name.size < 256 ? name.size : 255;
        at[6] = static_cast<unsigned char>(length);
        if (length > 0)
            std::memcpy(at + 7, name.bytes, length);
        at += 6 + name_bytes(name);
    }
}

unsigned put_notes(const Notes& n, Metadata& m, Format& /*f*/)
{
    constexpr unsigned MIDDLE_C = 60;
    // The loop's ends are markers: those standing there, or two added.
    std::size_t added = 0;
    std::uint64_t adds[2] = {};
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    if (n.looped) {
        begin = marker_at(n, n.loop_start, added, adds);
        end = marker_at(n, n.loop_end, added, adds);
    }
    if (n.marker_count + added > 0)
        put_mark(n, m, added, adds);
    unsigned char* inst = n.looped || n.note >= 0 ? add_chunk(m, "INST", 20, true) : nullptr;
    if (inst != nullptr) {
        inst[0] =
            static_cast<unsigned char>(n.note >= 0 ? static_cast<unsigned>(n.note) : MIDDLE_C);
        inst[3] = 127; // the notes and velocities it plays at: all
        inst[4] = 1;
        inst[5] = 127;
        put_be16(inst + 8, !n.looped ? 0 : n.alternating ? 2 : 1);
        put_be16(inst + 10, begin);
        put_be16(inst + 12, end);
    }
    put_iff_texts(n, m);
    return 0;
}

} // namespace

// Why an AIFF whose SSND comes before its COMM cannot be read from a stream.
#define AUDIO_FIRST                                                                                \
    "its sound data comes before its COMM chunk, which a stream cannot go back to: give it as "    \
    "a file, or rewrite it first (sox FILE out.aiff)"

const Container AIFF{
    .name = "aiff",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin<false>,
    .feed = chunks::feed<ROOM<false>>,
    .header_cut_short = "its AIFF header ends before its sound data",
    .write_header = write_header<false>,
    .max_data = max_data,
    .too_large = "an AIFF file holds less than 4 GiB of audio",
    .cannot_hold = aiff_cannot_hold,
    .write_end = write_end,
    .holds_as = aiff_holds_as,
    .family = "iff",
    .notes_of = notes_of,
    .put_notes = put_notes,
    .chunk_follows = chunks::follows<SHAPE>,
    .audio_first_in_stream = AUDIO_FIRST,
};

const Container AIFC{
    .name = "aifc",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin<true>,
    .feed = chunks::feed<ROOM<true>>,
    .header_cut_short = "its AIFF-C header ends before its sound data",
    .write_header = write_header<true>,
    .max_data = max_data,
    .too_large = "an AIFF-C file holds less than 4 GiB of audio",
    .cannot_hold = aifc_cannot_hold,
    .write_end = write_end,
    .holds_as = aifc_holds_as,
    .family = "iff",
    .notes_of = notes_of,
    .put_notes = put_notes,
    .chunk_follows = chunks::follows<SHAPE>,
    .audio_first_in_stream = AUDIO_FIRST,
};

#undef AUDIO_FIRST

} // namespace container

// Sun/NeXT audio (.au, .snd): a 24-byte header (the offset of the samples,
// their size, their encoding, the rate and the channels), then an
// annotation up to the samples, kept; no chunks. All numbers are
// big-endian; a size of all ones is a stream's, which says none.
#include "bytes.hpp"
#include "chunks.hpp"
#include "notes.hpp"
#include "rooms.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace container {

namespace {

using namespace bytes;
using chunks::refuse;

constexpr std::size_t HEADER_BYTES = 24;
constexpr std::uint32_t UNKNOWN_32 = 0xFFFFFFFF;
// The annotation is kept as a chunk of this ID, which no other family has.
constexpr const char* ANNOTATION = "note";
// The most annotation kept; past it, it is passed over.
constexpr std::size_t ANNOTATION_MAX = std::size_t{64} * 1024;

// The encodings read and written, and what their samples are.
struct Encoding {
    std::uint32_t code;
    Coding coding;
    std::uint16_t bits;
};

constexpr Encoding ENCODINGS[] = {
    {1, Coding::MULAW, 8},   {2, Coding::SIGNED, 8},  {3, Coding::SIGNED, 16},
    {4, Coding::SIGNED, 24}, {5, Coding::SIGNED, 32}, {6, Coding::FLOAT, 32},
    {7, Coding::FLOAT, 64},  {27, Coding::ALAW, 8},
};

const Encoding* encoding_of(Coding coding, std::uint16_t bits)
{
    const auto* e =
        std::find_if(std::begin(ENCODINGS), std::end(ENCODINGS),
                     [&](const Encoding& k) { return k.coding == coding && k.bits == bits; });
    return e == std::end(ENCODINGS) ? nullptr : e;
}

void take_header(Reading& r)
{
    const unsigned char* h = r.part;
    if (!is(h, ".snd"))
        return refuse(r, "it is not a Sun/NeXT audio file");
    const std::uint32_t offset = be32(h + 4);
    const std::uint32_t size = be32(h + 8);
    const std::uint32_t code = be32(h + 12);
    const std::uint32_t rate = be32(h + 16);
    const std::uint32_t channels = be32(h + 20);
    const auto* e = std::find_if(std::begin(ENCODINGS), std::end(ENCODINGS),
                                 [code](const Encoding& k) { return k.code == code; });
    if (e == std::end(ENCODINGS)) {
        (void)std::snprintf(r.problem, sizeof r.problem,
                            "its Sun/NeXT encoding %u is compressed or unknown", code);
        r.verdict = Verdict::BAD;
        return;
    }
    if (offset < HEADER_BYTES)
        return refuse(r, "its samples start inside its header");
    if (channels == 0)
        return refuse(r, "it has no channels");
    if (rate == 0 || rate > 0x7FFFFFFF)
        return refuse(r, "its rate is out of range");
    if (channels * std::uint64_t{e->bits / 8U} > 0xFFFF)
        return refuse(r, "its frames are too wide");
    Format& f = r.format;
    f.coding = e->coding;
    f.channels = static_cast<std::uint16_t>(channels);
    f.bits = e->bits;
    f.frame_bytes = static_cast<std::uint16_t>(channels * (e->bits / 8U));
    f.big_endian = true;
    f.rate = rate;
    r.have_format = true;
    r.data_size = size == UNKNOWN_32 ? UNKNOWN_SIZE : size;
    if (size == UNKNOWN_32)
        r.placeholder = size;
    // The annotation, up to the samples: kept where there is room, as a
    // chunk of its own, after which the samples come.
    const std::uint64_t note = offset - std::uint64_t{HEADER_BYTES};
    if (note == 0 || note > ANNOTATION_MAX)
        return chunks::audio(r, note);
    r.audio_next = true;
    chunks::headerless(r, ANNOTATION, note);
}

bool is_kept(const unsigned char* id)
{
    return is(id, ANNOTATION);
}

// No chunk headers come: the annotation has none.
bool no_chunk(Reading& /*r*/)
{
    return false;
}

void no_part(Reading& /*r*/) {}

// The header, then the annotation as a chunk with no header of its own
// (stored with a big-endian size), then the samples; nothing after them.
constexpr chunks::Room ROOM{
    .shape = {.file_header = HEADER_BYTES,
              .id_bytes = 4,
              .size_bytes = 4,
              .big_endian = true,
              .align = 1,
              .size_counts_header = false},
    .closing = {},
    .is_kept = is_kept,
    .file_header = take_header,
    .chunk = no_chunk,
    .part = no_part,
    .nothing_after = true,
};

bool may_begin(const unsigned char* data, std::size_t size)
{
    return std::memcmp(data, ".snd", size < 4 ? size : 4) == 0;
}

// The annotation of `m`, or null.
const unsigned char* annotation(const Metadata* m, std::size_t& size)
{
    for (std::size_t i = 0; m != nullptr && i < m->count; ++i)
        if (is(m->store + m->chunks[i].at, ANNOTATION))
            return kept_body(*m, m->chunks[i], true, size);
    size = 0;
    return nullptr;
}

// The header, and the annotation kept (as it was) or none; the samples then
// start at a multiple of 8 bytes, after at least one NUL.
std::size_t write_header(const Layout& l, unsigned char* out)
{
    std::size_t note = 0;
    const unsigned char* text = annotation(l.metadata, note);
    const std::size_t size = (HEADER_BYTES + note + 1 + 7) & ~std::size_t{7};
    put_id(out, ".snd");
    put_be32(out + 4, size);
    put_be32(out + 8, l.data_bytes == UNKNOWN_SIZE ? UNKNOWN_32 : l.data_bytes);
    put_be32(out + 12, encoding_of(l.format.coding, l.format.bits)->code);
    put_be32(out + 16, l.rate);
    put_be32(out + 20, l.format.channels);
    std::memset(out + HEADER_BYTES, 0, size - HEADER_BYTES);
    if (note > 0)
        std::memcpy(out + HEADER_BYTES, text, note);
    return size;
}

std::size_t no_end(const Layout& /*l*/, unsigned char* /*out*/)
{
    return 0;
}

std::uint64_t max_data(const Format& /*f*/)
{
    // All ones says the size is not known.
    return UNKNOWN_32 - 1;
}

const char* cannot_hold(const Format& f)
{
    if (f.coding == Coding::UNSIGNED)
        return "Sun/NeXT audio holds signed PCM, float, A-law and mu-law samples (-e signed, or "
               "-t raw)";
    if (encoding_of(f.coding, f.bits) == nullptr)
        return "Sun/NeXT audio holds PCM samples of 8, 16, 24 or 32 bits and float ones of 32 "
               "or 64 (-t wav holds the rest)";
    return nullptr;
}

// Big-endian samples, and signed ones of up to 8 bits.
Format holds_as(const Format& f)
{
    return stored_as(f, true, Coding::SIGNED);
}

// The annotation is a comment.
void notes_of(const Metadata& m, const Format& /*f*/, Notes& n)
{
    std::size_t size = 0;
    if (const unsigned char* text = annotation(&m, size); text != nullptr)
        n.texts[COMMENT] = text_of(text, size);
}

// The comment as the annotation; the rest has no place here.
unsigned put_notes(const Notes& n, Metadata& m, Format& /*f*/)
{
    unsigned left = (n.marker_count > 0 ? MARKERS_LEFT : 0) | loop_left(n) | note_left(n);
    for (std::size_t k = 0; k < TEXT_KINDS; ++k)
        if (n.texts[k].size > 0 && (k != COMMENT || n.texts[k].size > ANNOTATION_MAX))
            left |= TEXT_LEFT << k;
    const Text& t = n.texts[COMMENT];
    if (t.size > 0 && t.size <= ANNOTATION_MAX)
        if (unsigned char* body = add_chunk(m, ANNOTATION, t.size, true); body != nullptr)
            std::memcpy(body, t.bytes, t.size);
    return left;
}

} // namespace

const Container AU{
    .name = "au",
    .magic_bytes = 4,
    .may_begin = may_begin,
    .feed = chunks::feed<ROOM>,
    .header_cut_short = "its Sun/NeXT header ends before its samples",
    .write_header = write_header,
    .max_data = max_data,
    .too_large = "a Sun/NeXT audio file holds less than 4 GiB of samples",
    .cannot_hold = cannot_hold,
    .write_end = no_end,
    .streams = true,
    .holds_as = holds_as,
    .family = "au",
    .notes_of = notes_of,
    .put_notes = put_notes,
};

} // namespace container

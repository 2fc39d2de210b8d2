// The RIFF/WAVE container, its 64-bit form (RF64, BW64) and its big-endian
// one (RIFX): the header read by the chunk walker, and written for a
// format, sizes and the chunks kept. RIFF's numbers are little-endian,
// RIFX's big-endian; the format record is kept in RIFF's order.
#include "chunks.hpp"
#include "rooms.hpp"
#include "wav_chunks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace container {

namespace {

// "RIFF", the size of the rest, "WAVE".
constexpr std::size_t MAGIC_BYTES = 12;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
static_assert(FMT_MAX + 1 <= PART_MAX, "a reading gathers a padded fmt chunk");
// The ds64 chunk's fixed body: the RIFF size, the data size and the sample
// count in 64 bits, and the length of a table of other sizes.
constexpr std::size_t DS64_BYTES = 28;
// The fact chunk's body: the count of frames.
constexpr std::size_t FACT_BYTES = 4;
static_assert(MAGIC_BYTES + CHUNK_HEADER_BYTES + DS64_BYTES + CHUNK_HEADER_BYTES + FMT_MAX +
                      CHUNK_HEADER_BYTES + FACT_BYTES + CHUNK_HEADER_BYTES <=
                  HEADER_MAX,
              "a written header fits HEADER_MAX");
// What a 32-bit size holds at most, and says where the real one is in ds64
// or not known.
constexpr std::uint32_t SIZE_32_MAX = 0xFFFFFFFF;

// Format tags, as in the fmt chunk (or an EXTENSIBLE one's sub-format).
constexpr std::uint16_t PCM = 1;
constexpr std::uint16_t IEEE_FLOAT = 3;
constexpr std::uint16_t ALAW = 6;
constexpr std::uint16_t MULAW = 7;
constexpr std::uint16_t EXTENSIBLE = 0xFFFE;

// The GUID of an EXTENSIBLE sub-format after its first two bytes, which
// hold the format tag.
constexpr unsigned char GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The speaker masks of the usual layouts by channel count, from mono (front
// centre) and stereo to eight (7.1; 2.1 counts as 3.0 here); other counts
// name no speakers.
constexpr std::uint32_t CHANNEL_MASKS[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};

using chunks::refuse;

// RIFX's fmt record in RIFF's order, and back: its 16-bit and 32-bit
// fields turned (and an EXTENSIBLE one's, up to the format tag that begins
// its sub-format's GUID; the GUID's other bytes are as RIFF's, as SoX
// writes them).
void turn_fmt(unsigned char* f, std::size_t size)
{
    constexpr std::size_t FIELDS[][2] = {{0, 2},  {2, 2},  {4, 4},  {8, 4},  {12, 2},
                                         {14, 2}, {16, 2}, {18, 2}, {20, 4}, {24, 2}};
    for (const auto& field : FIELDS)
        if (field[0] + field[1] <= size)
            std::reverse(f + field[0], f + field[0] + field[1]);
}

// Takes the fmt chunk's body from r.part.
} // namespace

void gather_format(Reading& r, bool with_pad)
{
    chunks::gather_format(r, 16, "it has two fmt chunks", "its fmt chunk is too short");
    if (r.verdict != Verdict::NEED_MORE)
        return;
    if (r.size > FMT_MAX)
        return refuse(r, "its fmt chunk is too long");
    const auto body = static_cast<std::size_t>(r.size);
    r.part_need = with_pad ? padded(body) : body;
}

void take_format(Reading& r, std::size_t size, bool big_endian)
{
    unsigned char* f = r.part;
    if (big_endian)
        turn_fmt(f, size);
    std::uint16_t tag = le16(f);
    const std::uint16_t channels = le16(f + 2);
    const std::uint32_t rate = le32(f + 4);
    const std::uint16_t block_align = le16(f + 12);
    const std::uint16_t bits = le16(f + 14);
    if (tag == EXTENSIBLE) {
        if (size < 40 || le16(f + 16) < 22)
            return refuse(r, "its EXTENSIBLE fmt chunk is too short");
        if (std::memcmp(f + 26, GUID_TAIL, sizeof GUID_TAIL) != 0)
            return refuse(r, "its EXTENSIBLE sub-format is not a known one");
        tag = le16(f + 24);
    }
    Coding coding = Coding::SIGNED;
    switch (tag) {
    case PCM:
        // Samples of 12 or 20 bits fill whole bytes of the frame (2 and 3).
        if (bits < 1 || bits > 64)
            return refuse(r, "its PCM samples are not of 1 to 64 bits");
        if (bits <= 8)
            coding = Coding::UNSIGNED;
        break;
    case IEEE_FLOAT:
        if (bits != 32 && bits != 64)
            return refuse(r, "its float samples are not of 32 or 64 bits");
        coding = Coding::FLOAT;
        break;
    case ALAW:
    case MULAW:
        if (bits != 8)
            return refuse(r, "its A-law or mu-law samples are not of 8 bits");
        coding = tag == ALAW ? Coding::ALAW : Coding::MULAW;
        break;
    default:
        r.verdict = Verdict::BAD;
        (void)std::snprintf(r.problem, sizeof r.problem,
                            "its WAV format 0x%04X is compressed or unknown",
                            static_cast<unsigned>(tag));
        return;
    }
    if (channels == 0)
        return refuse(r, "it has no channels");
    if (rate == 0 || rate > 0x7FFFFFFF)
        return refuse(r, "its rate is out of range");
    if (block_align != static_cast<std::uint32_t>(channels) * ((bits + 7U) / 8))
        return refuse(r, "its block align does not match its channels and bits");
    Format& out = r.format;
    out.coding = coding;
    out.channels = channels;
    out.rate = rate;
    out.frame_bytes = block_align;
    out.bits = bits;
    out.big_endian = big_endian;
    std::memcpy(out.record_id, "fmt ", 4);
    out.record_size = static_cast<std::uint16_t>(size);
    std::memcpy(out.record, f, size);
    r.have_format = true;
}

namespace {

void take_data_header(Reading& r)
{
    if (!r.have_format)
        return refuse(r, "it has no fmt chunk before its data");
    // The sizes streaming writers leave: SoX's 0x7FFFF000, arecord's
    // 0x80000000, 0 or 0xFFFFFFFF (in ds64, 0 or all ones). 0 and all ones
    // run to the end of the input (a stream).
    const bool from_ds64 = r.ds64 && r.size == SIZE_32_MAX;
    const std::uint64_t declared = from_ds64 ? r.ds64_data_size : r.size;
    const bool to_end =
        declared == 0 || declared == (from_ds64 ? UINT64_MAX : std::uint64_t{SIZE_32_MAX});
    if (to_end || (!from_ds64 && (declared == 0x7FFFF000 || declared == 0x80000000)))
        r.placeholder = declared;
    r.data_size = to_end ? UNKNOWN_SIZE : declared;
    // After the audio and its pad byte, once it is read, come chunks.
    r.left = to_end ? 0 : padded(declared);
    chunks::audio(r);
}

// The chunk whose ID and size the reading holds, before the audio.
template <bool BIG>
bool take_chunk(Reading& r)
{
    if (is(r.id, "fmt ")) {
        gather_format(r, true);
        return true;
    }
    if (is(r.id, "data")) {
        take_data_header(r);
        return true;
    }
    if (r.ds64 && is(r.id, "ds64")) {
        if (r.size < DS64_BYTES)
            refuse(r, "its ds64 chunk is too short");
        else
            chunks::gather(r, DS64_BYTES);
        return true;
    }
    if (r.ds64 && r.size == SIZE_32_MAX) {
        refuse(r, "its chunk sizes are in a ds64 table, which is not read");
        return true;
    }
    if (is(r.id, "fact") && r.metadata != nullptr)
        r.metadata->has_fact = true;
    return false;
}

// The part gathered: a fmt chunk or a ds64 chunk.
template <bool BIG>
void take_part(Reading& r)
{
    if (is(r.id, "ds64"))
        r.ds64_data_size = le64(r.part + 8);
    else
        take_format(r, static_cast<std::size_t>(r.size), BIG);
}

// The file header r.part holds.
template <bool BIG>
void take_riff_header(Reading& r)
{
    if (!BIG && (is(r.part, "RF64") || is(r.part, "BW64")))
        r.ds64 = true;
    else if (!is(r.part, BIG ? "RIFX" : "RIFF"))
        refuse(r, BIG ? "it is not a RIFX/WAVE file" : "it is not a RIFF/WAVE file");
    if (!is(r.part + 8, "WAVE"))
        refuse(r, BIG ? "it is not a RIFX/WAVE file" : "it is not a RIFF/WAVE file");
}

// After the audio, a 32-bit size that says its real one is in ds64 ends
// the chunks.
bool ends_after(const Reading& r)
{
    return r.ds64 && r.size == SIZE_32_MAX;
}

// RIFX keeps no chunks: theirs hold big-endian numbers no room moves.
bool keeps_none(const unsigned char* /*id*/)
{
    return false;
}

constexpr chunks::Shape RIFF_SHAPE{.file_header = MAGIC_BYTES,
                                   .id_bytes = 4,
                                   .size_bytes = 4,
                                   .big_endian = false,
                                   .align = 2,
                                   .size_counts_header = false};
constexpr chunks::Shape RIFX_SHAPE{.file_header = MAGIC_BYTES,
                                   .id_bytes = 4,
                                   .size_bytes = 4,
                                   .big_endian = true,
                                   .align = 2,
                                   .size_counts_header = false};

constexpr chunks::Room RIFF_ROOM{
    .shape = RIFF_SHAPE,
    .closing = {"data", "fmt ", "ds64"},
    .is_kept = is_kept,
    .file_header = take_riff_header<false>,
    .chunk = take_chunk<false>,
    .part = take_part<false>,
    .stays = keeps_whole,
    .ends_after = ends_after,
};

constexpr chunks::Room RIFX_ROOM{
    .shape = RIFX_SHAPE,
    .closing = {"data", "fmt ", nullptr},
    .is_kept = keeps_none,
    .file_header = take_riff_header<true>,
    .chunk = take_chunk<true>,
    .part = take_part<true>,
};

template <bool BIG>
bool may_begin(const unsigned char* data, std::size_t size)
{
    const std::size_t id = size < 4 ? size : 4;
    const bool form = BIG ? std::memcmp(data, "RIFX", id) == 0
                          : std::memcmp(data, "RIFF", id) == 0 ||
                                std::memcmp(data, "RF64", id) == 0 ||
                                std::memcmp(data, "BW64", id) == 0;
    if (!form)
        return false;
    return size <= 8 || std::memcmp(data + 8, "WAVE", size - 8 < 4 ? size - 8 : 4) == 0;
}

// The fmt chunk to write for `f`: its own where it came from a WAV header,
// else a plain one, EXTENSIBLE beyond two channels or 16-bit integers.
} // namespace

std::size_t fmt_chunk(const Format& f, unsigned char* fmt)
{
    if (std::memcmp(f.record_id, "fmt ", 4) == 0) {
        std::memcpy(fmt, f.record, f.record_size);
        return f.record_size;
    }
    const std::uint16_t tag = f.coding == Coding::FLOAT   ? IEEE_FLOAT
                              : f.coding == Coding::ALAW  ? ALAW
                              : f.coding == Coding::MULAW ? MULAW
                                                          : PCM;
    const bool integer = f.coding == Coding::SIGNED || f.coding == Coding::UNSIGNED;
    const bool extensible = f.channels > 2 || (integer && f.bits > 16);
    put_le16(fmt, extensible ? EXTENSIBLE : tag);
    put_le16(fmt + 2, f.channels);
    put_le16(fmt + 12, f.frame_bytes);
    put_le16(fmt + 14, f.bits);
    // Every tag but PCM has the size of an extension after the fields, if
    // only of none.
    if (!extensible)
        return integer ? 16 : 18;
    const std::size_t layout = f.channels - 1U;
    put_le16(fmt + 16, 22);     // the size of what follows
    put_le16(fmt + 18, f.bits); // valid bits per sample
    put_le32(fmt + 20, layout < std::size(CHANNEL_MASKS) ? CHANNEL_MASKS[layout] : 0);
    put_le16(fmt + 24, tag);
    std::memcpy(fmt + 26, GUID_TAIL, sizeof GUID_TAIL);
    return 40;
}

namespace {

// Whether a header for `l` counts its frames in a fact chunk: every coding
// but PCM needs one, and one the input had is kept.
bool has_fact(const Layout& l)
{
    const bool pcm = l.format.coding == Coding::SIGNED || l.format.coding == Coding::UNSIGNED;
    return !pcm || (l.metadata != nullptr && l.metadata->has_fact);
}

// Writes a chunk header; returns where its body goes.
template <bool BIG>
void put32(unsigned char* p, std::uint64_t v)
{
    put_in_order(p, v, 4, BIG);
}

template <bool BIG>
unsigned char* put_chunk(unsigned char* at, const char* id, std::uint32_t size)
{
    put_id(at, id);
    put32<BIG>(at + 4, size);
    return at + CHUNK_HEADER_BYTES;
}

// The ds64 chunk of an RF64 file's sizes, or a JUNK chunk keeping its
// place; returns what follows it.
unsigned char* put_ds64(unsigned char* at, bool wide, std::uint64_t riff, std::uint64_t data,
                        std::uint64_t frames)
{
    at = put_chunk<false>(at, wide ? "ds64" : "JUNK", DS64_BYTES);
    std::memset(at, 0, DS64_BYTES);
    if (wide) {
        put_le64(at, riff);
        put_le64(at + 8, data);
        put_le64(at + 16, frames);
    }
    return at + DS64_BYTES;
}

template <bool BIG>
std::size_t write_header(const Layout& l, unsigned char* out)
{
    unsigned char fmt[FMT_MAX + 1] = {};
    const std::size_t fmt_size = fmt_chunk(l.format, fmt);
    const std::size_t before = chunk_bytes(l.metadata, false);
    const std::size_t after = l.chunks_after ? chunk_bytes(l.metadata, true) : 0;
    const bool fact = has_fact(l);
    // Room for a ds64 chunk, held by a JUNK chunk till then; RIFX has none.
    const bool room = !BIG && l.rewritten;
    const std::size_t size = MAGIC_BYTES + (room ? CHUNK_HEADER_BYTES + DS64_BYTES : 0) +
                             CHUNK_HEADER_BYTES + padded(fmt_size) +
                             (fact ? CHUNK_HEADER_BYTES + FACT_BYTES : 0) + before +
                             CHUNK_HEADER_BYTES;
    const bool known = l.data_bytes != UNKNOWN_SIZE;
    const std::uint64_t riff = known ? size - 8 + padded(l.data_bytes) + after : 0;
    const bool wide = known && riff > SIZE_32_MAX;
    const std::uint64_t frames = known ? l.data_bytes / l.format.frame_bytes : UNKNOWN_SIZE;
    if (wide && !room)
        return write_header<BIG>(
            {l.format, l.rate, l.data_bytes, true, l.chunks_after, l.metadata, l.move}, out);

    put_id(out, BIG ? "RIFX" : wide ? "RF64" : "RIFF");
    put32<BIG>(out + 4, known && !wide ? riff : SIZE_32_MAX);
    put_id(out + 8, "WAVE");
    unsigned char* at = out + MAGIC_BYTES;
    if (room)
        at = put_ds64(at, wide, riff, l.data_bytes, frames);
    at = put_chunk<BIG>(at, "fmt ", static_cast<std::uint32_t>(fmt_size));
    const std::uint64_t byte_rate = std::uint64_t{l.rate} * l.format.frame_bytes;
    put_le32(fmt + 4, l.rate);
    put_le32(fmt + 8, byte_rate > SIZE_32_MAX ? SIZE_32_MAX : byte_rate);
    if (BIG)
        turn_fmt(fmt, fmt_size);
    std::memcpy(at, fmt, padded(fmt_size));
    at += padded(fmt_size);
    if (fact) {
        at = put_chunk<BIG>(at, "fact", FACT_BYTES);
        put32<BIG>(at, frames > SIZE_32_MAX || wide ? SIZE_32_MAX : frames);
        at += FACT_BYTES;
    }
    at += write_chunks(l.metadata, false, l.move, at);
    put_chunk<BIG>(at, "data",
                   known && !wide ? static_cast<std::uint32_t>(l.data_bytes) : SIZE_32_MAX);
    return size;
}

// WAV's integers are unsigned of up to 8 bits (signed ones are turned to
// them), signed above.
const char* cannot_hold(const Format& f)
{
    if (f.coding == Coding::UNSIGNED && f.bits > 8)
        return "WAV holds samples of more than 8 bits signed (-e signed, or -t raw)";
    return nullptr;
}

// Samples in the form's order, and unsigned ones of up to 8 bits.
template <bool BIG>
Format holds_as(const Format& f)
{
    return stored_as(f, BIG, Coding::UNSIGNED);
}

std::uint64_t max_data(const Format& /*f*/)
{
    // 64-bit sizes in ds64: a header and its chunks beside the audio.
    return UNKNOWN_SIZE - 1 - HEADER_MAX - METADATA_MAX;
}

std::uint64_t max_rifx_data(const Format& /*f*/)
{
    // RIFX has no 64-bit form: its RIFX size counts the header too.
    return SIZE_32_MAX - HEADER_MAX - METADATA_MAX;
}

// An odd data chunk is followed by a pad byte, which its size leaves out;
// then the chunks kept from after the input's audio.
std::size_t write_end(const Layout& l, unsigned char* out)
{
    return chunks::write_end(l, out, write_chunks);
}

} // namespace

const Container WAV{
    .name = "wav",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin<false>,
    .feed = chunks::feed<RIFF_ROOM>,
    .header_cut_short = "its WAV header ends before its data",
    .write_header = write_header<false>,
    .max_data = max_data,
    .too_large = "a WAV file holds less than 16 EiB of audio",
    .cannot_hold = cannot_hold,
    .write_end = write_end,
    .streams = true,
    .holds_as = holds_as<false>,
    .family = "riff",
    .notes_of = wav_notes_of,
    .put_notes = wav_put_notes,
    .chunk_follows = chunks::follows<RIFF_SHAPE>,
};

const Container RIFX{
    .name = "rifx",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin<true>,
    .feed = chunks::feed<RIFX_ROOM>,
    .header_cut_short = "its RIFX header ends before its data",
    .write_header = write_header<true>,
    .max_data = max_rifx_data,
    .too_large = "a RIFX file holds less than 4 GiB of audio",
    .cannot_hold = cannot_hold,
    .write_end = write_end,
    .streams = true,
    .holds_as = holds_as<true>,
    .family = "rifx",
    .chunk_follows = chunks::follows<RIFX_SHAPE>,
};

} // namespace container

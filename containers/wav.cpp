// The RIFF/WAVE container and its 64-bit form (RF64, BW64): the header read
// chunk by chunk from the bytes that arrive, the chunks after the audio
// too, and written for a format, sizes and the chunks kept. All numbers are
// little-endian.
#include "rooms.hpp"
#include "wav_chunks.hpp"

#include <cstdio>
#include <cstring>

namespace container {

namespace {

// "RIFF", the size of the rest, "WAVE".
constexpr std::size_t MAGIC_BYTES = 12;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
// The longest fmt chunk kept (WAVE_FORMAT_EXTENSIBLE takes 40 bytes).
constexpr std::size_t FMT_MAX = sizeof Format{}.record;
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

enum Stage { RIFF_HEADER, CHUNK_HEADER, FMT_BODY, DS64_BODY, KEEPING, SKIPPING, DONE };

void refuse(Reading& r, const char* problem)
{
    r.verdict = Verdict::BAD;
    (void)std::snprintf(r.problem, sizeof r.problem, "%s", problem);
}

// Takes the fmt chunk's body from r.part.
void take_format(Reading& r, std::size_t size)
{
    const unsigned char* f = r.part;
    std::uint16_t tag = u16(f);
    const std::uint16_t channels = u16(f + 2);
    const std::uint32_t rate = u32(f + 4);
    const std::uint16_t block_align = u16(f + 12);
    const std::uint16_t bits = u16(f + 14);
    if (tag == EXTENSIBLE) {
        if (size < 40 || u16(f + 16) < 22)
            return refuse(r, "its EXTENSIBLE fmt chunk is too short");
        if (std::memcmp(f + 26, GUID_TAIL, sizeof GUID_TAIL) != 0)
            return refuse(r, "its EXTENSIBLE sub-format is not a known one");
        tag = u16(f + 24);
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
    std::memcpy(out.record_id, "fmt ", 4);
    out.record_size = static_cast<std::uint16_t>(size);
    std::memcpy(out.record, f, size);
    r.have_format = true;
}

void expect_chunk_header(Reading& r)
{
    r.stage = CHUNK_HEADER;
    r.part_need = CHUNK_HEADER_BYTES;
}

// A chunk kept whole, but a LIST of a kind not kept.
void kept(Reading& r)
{
    Metadata& m = *r.metadata;
    const Chunk& c = m.chunks[m.count];
    if (keeps_whole(m.store + c.at, c.bytes))
        ++m.count;
    else
        m.used = c.at;
    expect_chunk_header(r);
}

// Starts keeping the chunk whose header r.part holds in the store: false
// when there is no store or no room, the chunk then being skipped.
bool start_keeping(Reading& r, std::uint32_t size)
{
    Metadata* m = r.metadata;
    if (m == nullptr)
        return false;
    const std::uint64_t bytes = CHUNK_HEADER_BYTES + padded(std::uint64_t{size});
    if (m->count == CHUNKS_MAX || bytes > m->capacity - m->used) {
        if (m->dropped++ == 0)
            std::memcpy(m->dropped_id, r.part, 4);
        return false;
    }
    // Counted once it is whole: a chunk cut short by the end of the input
    // is not kept.
    Chunk& c = m->chunks[m->count];
    c = {m->used, static_cast<std::size_t>(bytes), r.after_data};
    std::memcpy(m->store + c.at, r.part, CHUNK_HEADER_BYTES);
    m->used += CHUNK_HEADER_BYTES;
    r.kept_bytes = static_cast<std::size_t>(bytes) - CHUNK_HEADER_BYTES;
    r.stage = KEEPING;
    if (r.kept_bytes == 0)
        kept(r);
    return true;
}

// The chunk of `size` bytes whose header r.part holds, kept when it is one
// of those kept and there is room, else skipped.
void keep_or_skip(Reading& r, std::uint32_t size)
{
    if (is_kept(r.part) && start_keeping(r, size))
        return;
    r.stage = SKIPPING;
    r.skip = padded(std::uint64_t{size});
}

void take_data_header(Reading& r, std::uint32_t size)
{
    if (!r.have_format)
        return refuse(r, "it has no fmt chunk before its data");
    // The sizes streaming writers leave: SoX's 0x7FFFF000, arecord's
    // 0x80000000, 0 or 0xFFFFFFFF (in ds64, 0 or all ones). 0 and all ones
    // run to the end of the input (a stream).
    const bool from_ds64 = r.wide && size == SIZE_32_MAX;
    const std::uint64_t declared = from_ds64 ? r.wide_data_size : size;
    const bool to_end =
        declared == 0 || declared == (from_ds64 ? UINT64_MAX : std::uint64_t{SIZE_32_MAX});
    if (to_end || (!from_ds64 && (declared == 0x7FFFF000 || declared == 0x80000000)))
        r.placeholder = declared;
    r.data_size = to_end ? UNKNOWN_SIZE : declared;
    r.verdict = Verdict::TAKEN;
    // After the audio and its pad byte, once it is read, come chunks.
    r.stage = SKIPPING;
    r.skip = r.data_size == UNKNOWN_SIZE ? 0 : padded(r.data_size);
}

// The chunk whose header r.part holds, after the audio: the chunks kept
// are kept, the rest skipped; what is no chunk ends them.
void take_chunk_after_data(Reading& r)
{
    const std::uint32_t size = u32(r.part + 4);
    if (!is_chunk_id(r.part) || is(r.part, "data") || is(r.part, "fmt ") || is(r.part, "ds64") ||
        (r.wide && size == SIZE_32_MAX)) {
        r.verdict = Verdict::TAKEN;
        r.stage = DONE;
        return;
    }
    // A fact chunk counts only before the audio, where a header written
    // before the chunks after it can have its place.
    keep_or_skip(r, size);
}

// The chunk whose header r.part holds.
void take_chunk_header(Reading& r)
{
    if (r.after_data)
        return take_chunk_after_data(r);
    const std::uint32_t size = u32(r.part + 4);
    if (is(r.part, "fmt ")) {
        if (r.have_format)
            return refuse(r, "it has two fmt chunks");
        if (size < 16)
            return refuse(r, "its fmt chunk is too short");
        if (size > FMT_MAX)
            return refuse(r, "its fmt chunk is too long");
        r.stage = FMT_BODY;
        r.kept_bytes = size;
        r.part_need = padded(size);
        return;
    }
    if (is(r.part, "data"))
        return take_data_header(r, size);
    if (r.wide && is(r.part, "ds64")) {
        if (size < DS64_BYTES)
            return refuse(r, "its ds64 chunk is too short");
        r.stage = DS64_BODY;
        r.part_need = DS64_BYTES;
        r.skip = padded(std::uint64_t{size}) - DS64_BYTES;
        return;
    }
    if (r.wide && size == SIZE_32_MAX)
        return refuse(r, "its chunk sizes are in a ds64 table, which is not read");
    if (is(r.part, "fact") && r.metadata != nullptr)
        r.metadata->has_fact = true;
    keep_or_skip(r, size);
}

// The file header r.part holds.
void take_riff_header(Reading& r)
{
    if (is(r.part, "RF64") || is(r.part, "BW64"))
        r.wide = true;
    else if (!is(r.part, "RIFF"))
        refuse(r, "it is not a RIFF/WAVE file");
    if (!is(r.part + 8, "WAVE"))
        refuse(r, "it is not a RIFF/WAVE file");
    expect_chunk_header(r);
}

// The fixed part r.part holds, gathered whole.
void take_part(Reading& r)
{
    r.part_have = 0;
    switch (r.stage) {
    case RIFF_HEADER:
        return take_riff_header(r);
    case CHUNK_HEADER:
        return take_chunk_header(r);
    case DS64_BODY:
        r.wide_data_size = u64(r.part + 8);
        r.stage = SKIPPING;
        if (r.skip == 0)
            expect_chunk_header(r);
        return;
    default:
        take_format(r, r.kept_bytes);
        expect_chunk_header(r);
        return;
    }
}

bool may_begin(const unsigned char* data, std::size_t size)
{
    const std::size_t id = size < 4 ? size : 4;
    if (std::memcmp(data, "RIFF", id) != 0 && std::memcmp(data, "RF64", id) != 0 &&
        std::memcmp(data, "BW64", id) != 0)
        return false;
    return size <= 8 || std::memcmp(data + 8, "WAVE", size - 8 < 4 ? size - 8 : 4) == 0;
}

// Takes up to `size` bytes of a chunk body being skipped or kept; returns
// how many.
std::size_t pass_body(Reading& r, const unsigned char* data, std::size_t size)
{
    const bool skipping = r.stage == SKIPPING;
    const std::uint64_t left = skipping ? r.skip : r.kept_bytes;
    const std::size_t n = left < size ? static_cast<std::size_t>(left) : size;
    if (skipping) {
        r.skip -= n;
        if (r.skip == 0)
            expect_chunk_header(r);
        return n;
    }
    std::memcpy(r.metadata->store + r.metadata->used, data, n);
    r.metadata->used += n;
    r.kept_bytes -= n;
    if (r.kept_bytes == 0)
        kept(r);
    return n;
}

std::size_t feed(Reading& r, const unsigned char* data, std::size_t size)
{
    std::size_t taken = 0;
    while (r.verdict == Verdict::NEED_MORE && taken < size) {
        if (r.stage == SKIPPING || r.stage == KEEPING) {
            taken += pass_body(r, data + taken, size - taken);
            continue;
        }
        if (r.stage == DONE) {
            r.verdict = Verdict::TAKEN;
            break;
        }
        const std::size_t want = r.part_need - r.part_have;
        const std::size_t n = want < size - taken ? want : size - taken;
        std::memcpy(r.part + r.part_have, data + taken, n);
        r.part_have += n;
        taken += n;
        if (r.part_have == r.part_need)
            take_part(r);
    }
    return taken;
}

// The fmt chunk to write for `f`: its own where it came from a WAV header,
// else a plain one, EXTENSIBLE beyond two channels or 16-bit integers.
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
    put16(fmt, extensible ? EXTENSIBLE : tag);
    put16(fmt + 2, f.channels);
    put16(fmt + 12, f.frame_bytes);
    put16(fmt + 14, f.bits);
    // Every tag but PCM has the size of an extension after the fields, if
    // only of none.
    if (!extensible)
        return integer ? 16 : 18;
    const std::size_t layout = f.channels - 1U;
    put16(fmt + 16, 22);     // the size of what follows
    put16(fmt + 18, f.bits); // valid bits per sample
    put32(fmt + 20, layout < std::size(CHANNEL_MASKS) ? CHANNEL_MASKS[layout] : 0);
    put16(fmt + 24, tag);
    std::memcpy(fmt + 26, GUID_TAIL, sizeof GUID_TAIL);
    return 40;
}

// Whether a header for `l` counts its frames in a fact chunk: every coding
// but PCM needs one, and one the input had is kept.
bool has_fact(const Layout& l)
{
    const bool pcm = l.format.coding == Coding::SIGNED || l.format.coding == Coding::UNSIGNED;
    return !pcm || (l.metadata != nullptr && l.metadata->has_fact);
}

// Writes a chunk header; returns where its body goes.
unsigned char* put_chunk(unsigned char* at, const char* id, std::uint32_t size)
{
    put_id(at, id);
    put32(at + 4, size);
    return at + CHUNK_HEADER_BYTES;
}

std::size_t write_header(const Layout& l, unsigned char* out)
{
    unsigned char fmt[FMT_MAX + 1] = {};
    const std::size_t fmt_size = fmt_chunk(l.format, fmt);
    const std::size_t before = chunk_bytes(l.metadata, false);
    const std::size_t after = l.chunks_after ? chunk_bytes(l.metadata, true) : 0;
    const bool fact = has_fact(l);
    const bool room = l.rewritten; // for a ds64 chunk, held by a JUNK chunk till then
    const std::size_t size = MAGIC_BYTES + (room ? CHUNK_HEADER_BYTES + DS64_BYTES : 0) +
                             CHUNK_HEADER_BYTES + padded(fmt_size) +
                             (fact ? CHUNK_HEADER_BYTES + FACT_BYTES : 0) + before +
                             CHUNK_HEADER_BYTES;
    const bool known = l.data_bytes != UNKNOWN_SIZE;
    const std::uint64_t riff = known ? size - 8 + padded(l.data_bytes) + after : 0;
    const bool wide = known && riff > SIZE_32_MAX;
    const std::uint64_t frames = known ? l.data_bytes / l.format.frame_bytes : UNKNOWN_SIZE;
    if (wide && !room)
        return write_header(
            {l.format, l.rate, l.data_bytes, true, l.chunks_after, l.metadata, l.move}, out);

    put_id(out, wide ? "RF64" : "RIFF");
    put32(out + 4, known && !wide ? riff : SIZE_32_MAX);
    put_id(out + 8, "WAVE");
    unsigned char* at = out + MAGIC_BYTES;
    if (room) {
        at = put_chunk(at, wide ? "ds64" : "JUNK", DS64_BYTES);
        std::memset(at, 0, DS64_BYTES);
        if (wide) {
            put64(at, riff);
            put64(at + 8, l.data_bytes);
            put64(at + 16, frames);
        }
        at += DS64_BYTES;
    }
    at = put_chunk(at, "fmt ", static_cast<std::uint32_t>(fmt_size));
    const std::uint64_t byte_rate = std::uint64_t{l.rate} * l.format.frame_bytes;
    put32(fmt + 4, l.rate);
    put32(fmt + 8, byte_rate > SIZE_32_MAX ? SIZE_32_MAX : byte_rate);
    std::memcpy(at, fmt, padded(fmt_size));
    at += padded(fmt_size);
    if (fact) {
        at = put_chunk(at, "fact", FACT_BYTES);
        put32(at, frames > SIZE_32_MAX || wide ? SIZE_32_MAX : frames);
        at += FACT_BYTES;
    }
    at += write_chunks(l.metadata, false, l.move, at);
    put_chunk(at, "data", known && !wide ? static_cast<std::uint32_t>(l.data_bytes) : SIZE_32_MAX);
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

// Little-endian samples, and unsigned ones of up to 8 bits.
Format holds_as(const Format& f)
{
    Format w = f;
    w.big_endian = false;
    if (f.coding == Coding::SIGNED && f.bits <= 8)
        w.coding = Coding::UNSIGNED;
    return w;
}

std::uint64_t max_data(const Format& /*f*/)
{
    // 64-bit sizes in ds64: a header and its chunks beside the audio.
    return UNKNOWN_SIZE - 1 - HEADER_MAX - METADATA_MAX;
}

// An odd data chunk is followed by a pad byte, which its size leaves out;
// then the chunks kept from after the input's audio.
std::size_t write_end(const Layout& l, unsigned char* out)
{
    const std::size_t pad = l.data_bytes & 1;
    out[0] = 0;
    if (!l.chunks_after)
        return pad;
    return pad + write_chunks(l.metadata, true, l.move, out + pad);
}

} // namespace

const Container WAV{"wav",
                    MAGIC_BYTES,
                    may_begin,
                    feed,
                    "its WAV header ends before its data",
                    write_header,
                    max_data,
                    "a WAV file holds less than 16 EiB of audio",
                    cannot_hold,
                    write_end,
                    true,
                    holds_as,
                    "riff",
                    wav_notes_of,
                    wav_put_notes};

} // namespace container

// Sony Wave64: WAV's chunks under 16-byte GUIDs, with 64-bit sizes that
// count their header, each chunk starting at a multiple of 8. Its chunks
// are kept in RIFF's form, so they go to and from WAV as WAV's do. All
// numbers are little-endian.
#include "chunks.hpp"
#include "rooms.hpp"
#include "wav_chunks.hpp"

#include <cstring>

namespace container {

namespace {

using chunks::refuse;

// The GUIDs of WAV's chunks in Wave64: their four-letter ID, then this.
constexpr unsigned char WAVE_TAIL[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                         0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// Those of the outer chunk and of lists: "riff" and "list", then this.
constexpr unsigned char RIFF_TAIL[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                         0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr unsigned char LIST_TAIL[12] = {0x2F, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                         0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::size_t GUID_BYTES = 16;
constexpr std::size_t CHUNK_HEADER_BYTES = 24;
// The riff GUID, the size of the whole file, the wave GUID.
constexpr std::size_t MAGIC_BYTES = 40;
// The sizes streaming writers leave: all ones, or the largest signed. No
// reader takes them from a pipe, so none is written into one.
constexpr std::uint64_t STREAM_SIZE = 0x7FFFFFFFFFFFFFFF;

constexpr chunks::Shape SHAPE{.file_header = MAGIC_BYTES,
                              .id_bytes = GUID_BYTES,
                              .size_bytes = 8,
                              .big_endian = false,
                              .align = 8,
                              .size_counts_header = true};

// A chunk's GUID, as the four-letter ID of its WAV chunk; "????" for one
// that is none.
void store_id(const unsigned char* guid, unsigned char* out)
{
    if (std::memcmp(guid + 4, WAVE_TAIL, sizeof WAVE_TAIL) == 0)
        std::memcpy(out, guid, 4);
    else if (std::memcmp(guid, "list", 4) == 0 &&
             std::memcmp(guid + 4, LIST_TAIL, sizeof LIST_TAIL) == 0)
        put_id(out, "LIST");
    else
        put_id(out, "????");
}

void put_guid(unsigned char* at, const unsigned char* id)
{
    if (is(id, "LIST")) {
        put_id(at, "list");
        std::memcpy(at + 4, LIST_TAIL, sizeof LIST_TAIL);
        return;
    }
    std::memcpy(at, id, 4);
    std::memcpy(at + 4, WAVE_TAIL, sizeof WAVE_TAIL);
}

// Writes a chunk header of a body of `size`; returns where the body goes.
unsigned char* put_chunk(unsigned char* at, const char* id, std::uint64_t size)
{
    put_guid(at, reinterpret_cast<const unsigned char*>(id));
    put_le64(at + GUID_BYTES, CHUNK_HEADER_BYTES + size);
    return at + CHUNK_HEADER_BYTES;
}

std::uint64_t align8(std::uint64_t n)
{
    return chunks::aligned(SHAPE, n);
}

void take_data(Reading& r)
{
    if (!r.have_format)
        return refuse(r, "it has no fmt chunk before its data");
    const std::uint64_t declared = r.size + CHUNK_HEADER_BYTES;
    const bool to_end = declared == UINT64_MAX || declared == STREAM_SIZE;
    if (to_end)
        r.placeholder = r.size;
    r.data_size = to_end ? UNKNOWN_SIZE : r.size;
    chunks::audio(r);
}

bool take_chunk(Reading& r)
{
    if (is(r.id, "fmt ")) {
        gather_format(r, false);
        return true;
    }
    if (is(r.id, "data")) {
        take_data(r);
        return true;
    }
    if (is(r.id, "fact") && r.metadata != nullptr)
        r.metadata->has_fact = true;
    return false;
}

void take_part(Reading& r)
{
    take_format(r, static_cast<std::size_t>(r.size), false);
}

void take_file_header(Reading& r)
{
    if (std::memcmp(r.part, "riff", 4) != 0 ||
        std::memcmp(r.part + 4, RIFF_TAIL, sizeof RIFF_TAIL) != 0 ||
        std::memcmp(r.part + 24, "wave", 4) != 0 ||
        std::memcmp(r.part + 28, WAVE_TAIL, sizeof WAVE_TAIL) != 0)
        refuse(r, "it is not a Wave64 file");
}

constexpr chunks::Room ROOM{
    .shape = SHAPE,
    .closing = {"data", "fmt ", nullptr},
    .is_kept = is_kept,
    .file_header = take_file_header,
    .chunk = take_chunk,
    .part = take_part,
    .stays = keeps_whole,
    .store_id = store_id,
};

bool may_begin(const unsigned char* data, std::size_t size)
{
    unsigned char magic[GUID_BYTES];
    put_id(magic, "riff");
    std::memcpy(magic + 4, RIFF_TAIL, sizeof RIFF_TAIL);
    return std::memcmp(data, magic, size < sizeof magic ? size : sizeof magic) == 0;
}

// The chunks of `m` from before the audio or after it, as WAV writes them
// (their positions moved), each then under its GUID and 64-bit size and
// padded to 8: written first past where they go, then moved down into
// place, each the longer by at most CHUNK_GROWTH_MAX bytes.
std::size_t write_w64_chunks(const Metadata* m, bool after_data, const Move& move,
                             unsigned char* out)
{
    std::size_t count = 0;
    for (std::size_t i = 0; m != nullptr && i < m->count; ++i)
        count += m->chunks[i].after_data == after_data ? 1 : 0;
    const std::size_t shift = count * CHUNK_GROWTH_MAX;
    const std::size_t riff = container::write_chunks(m, after_data, move, out + shift);
    std::size_t from = shift;
    std::size_t to = 0;
    while (from < shift + riff) {
        const std::size_t body = le32(out + from + 4);
        const std::size_t stored = 8 + padded(body);
        unsigned char id[4];
        std::memcpy(id, out + from, 4);
        std::memmove(out + to + CHUNK_HEADER_BYTES, out + from + 8, body);
        put_guid(out + to, id);
        put_le64(out + to + GUID_BYTES, CHUNK_HEADER_BYTES + body);
        const std::size_t written = static_cast<std::size_t>(align8(body));
        std::memset(out + to + CHUNK_HEADER_BYTES + body, 0, written - body);
        to += CHUNK_HEADER_BYTES + written;
        from += stored;
    }
    return to;
}

std::size_t write_header(const Layout& l, unsigned char* out)
{
    unsigned char fmt[FMT_MAX] = {};
    const std::size_t fmt_size = fmt_chunk(l.format, fmt);
    const std::uint64_t byte_rate = std::uint64_t{l.rate} * l.format.frame_bytes;
    put_le32(fmt + 4, l.rate);
    put_le32(fmt + 8, byte_rate > 0xFFFFFFFF ? 0xFFFFFFFF : byte_rate);
    unsigned char* at = put_chunk(out + MAGIC_BYTES, "fmt ", fmt_size);
    std::memcpy(at, fmt, fmt_size);
    const auto fmt_bytes = static_cast<std::size_t>(align8(fmt_size));
    std::memset(at + fmt_size, 0, fmt_bytes - fmt_size);
    at += fmt_bytes;
    at += write_w64_chunks(l.metadata, false, l.move, at);
    const bool known = l.data_bytes != UNKNOWN_SIZE;
    put_chunk(at, "data", known ? l.data_bytes : STREAM_SIZE - CHUNK_HEADER_BYTES);
    const auto size = static_cast<std::size_t>(at + CHUNK_HEADER_BYTES - out);
    // The whole file's size, with the audio, its pad and the chunks after.
    std::uint64_t whole = UINT64_MAX;
    if (known) {
        whole = size + align8(l.data_bytes);
        for (std::size_t i = 0; l.chunks_after && l.metadata != nullptr && i < l.metadata->count;
             ++i)
            if (const Chunk& c = l.metadata->chunks[i]; c.after_data)
                whole += CHUNK_HEADER_BYTES + align8(le32(l.metadata->store + c.at + 4));
    }
    put_id(out, "riff");
    std::memcpy(out + 4, RIFF_TAIL, sizeof RIFF_TAIL);
    put_le64(out + GUID_BYTES, whole);
    put_id(out + 24, "wave");
    std::memcpy(out + 28, WAVE_TAIL, sizeof WAVE_TAIL);
    return size;
}

// The audio's pad to 8, then the chunks kept from after the input's audio.
std::size_t write_end(const Layout& l, unsigned char* out)
{
    const auto pad = static_cast<std::size_t>(align8(l.data_bytes) - l.data_bytes);
    std::memset(out, 0, pad);
    if (!l.chunks_after)
        return pad;
    return pad + write_w64_chunks(l.metadata, true, l.move, out + pad);
}

std::uint64_t max_data(const Format& /*f*/)
{
    return STREAM_SIZE - 1 - HEADER_MAX - METADATA_MAX - CHUNKS_MAX * CHUNK_GROWTH_MAX;
}

const char* cannot_hold(const Format& f)
{
    if (f.coding == Coding::UNSIGNED && f.bits > 8)
        return "Wave64 holds samples of more than 8 bits signed (-e signed, or -t raw)";
    return nullptr;
}

Format holds_as(const Format& f)
{
    return stored_as(f, false, Coding::UNSIGNED);
}

} // namespace

const Container W64{
    .name = "w64",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin,
    .feed = chunks::feed<ROOM>,
    .header_cut_short = "its Wave64 header ends before its data",
    .write_header = write_header,
    .max_data = max_data,
    .too_large = "a Wave64 file holds less than 8 EiB of audio",
    .cannot_hold = cannot_hold,
    .write_end = write_end,
    .holds_as = holds_as,
    .family = "riff",
    .notes_of = wav_notes_of,
    .put_notes = wav_put_notes,
    .chunk_follows = chunks::follows<SHAPE>,
};

} // namespace container

// The Amiga's IFF 8SVX: signed 8-bit samples in BODY (of stereo, all of
// the left, then all of the right), their rate and their one-shot and
// repeat parts in VHDR; read chunk by chunk from the bytes that arrive, and
// written with both parts moved by the hold. All numbers are big-endian.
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

// "FORM", the size of the rest, "8SVX".
constexpr std::size_t MAGIC_BYTES = 12;
// VHDR: one-shot samples, repeat samples, samples per cycle (all of the
// highest octave), the rate, the octaves, the compression, the volume.
constexpr std::size_t VHDR_BYTES = 20;
// CHAN: which channels BODY holds: 2 left, 4 right, 6 both, one after the
// other.
constexpr std::size_t CHAN_BYTES = 4;
constexpr std::uint32_t STEREO = 6;
// The volume of a sample played as it is, in 16.16.
constexpr std::uint32_t FULL_VOLUME = 0x10000;
static_assert(VHDR_BYTES <= sizeof Format{}.record, "a format keeps the VHDR it was read from");

using chunks::refuse;

// Whether a format keeps the VHDR it was read from.
bool is_vhdr(const Format& f)
{
    return is(reinterpret_cast<const unsigned char*>(f.record_id), "VHDR");
}

// The chunks kept from an 8SVX file: its name, author, copyright and
// annotations.
bool is_kept(const unsigned char* id)
{
    constexpr const char* KEPT[] = {"NAME", "AUTH", "(c) ", "ANNO"};
    return std::any_of(std::begin(KEPT), std::end(KEPT), [id](const char* k) { return is(id, k); });
}

void take_vhdr(Reading& r)
{
    const unsigned char* v = r.part;
    const unsigned rate = static_cast<unsigned>(v[12] << 8 | v[13]);
    if (v[14] != 1)
        return refuse(r,
                      "it is an 8SVX instrument of several octaves, which pointup does not read");
    if (v[15] != 0)
        return refuse(r, "its 8SVX samples are compressed (Fibonacci-delta), which pointup does "
                         "not read: decode it first (sox FILE out.aiff)");
    if (rate == 0)
        return refuse(r, "its rate is out of range");
    Format& out = r.format;
    out.coding = Coding::SIGNED;
    out.channels = out.halves ? 2 : 1;
    out.bits = 8;
    out.frame_bytes = 1;
    out.big_endian = true;
    out.rate = rate;
    std::memcpy(out.record_id, "VHDR", 4);
    out.record_size = VHDR_BYTES;
    std::memcpy(out.record, v, VHDR_BYTES);
    r.have_format = true;
}

// The samples start after BODY's header.
void take_body_header(Reading& r)
{
    if (!r.have_format)
        return refuse(r, "its samples come before its VHDR chunk");
    if (r.format.halves && (r.size == 0 || r.size % 2 != 0))
        return refuse(r, "its stereo BODY is not two halves of one size");
    // A size of 0: to the end of the input (a stream).
    r.data_size = r.size == 0 ? UNKNOWN_SIZE : r.size;
    if (r.size == 0)
        r.placeholder = 0;
    chunks::audio(r);
}

// The chunk whose ID and size the reading holds, before the audio.
bool take_chunk(Reading& r)
{
    if (is(r.id, "VHDR") || is(r.id, "CHAN")) {
        const bool vhdr = is(r.id, "VHDR");
        const std::size_t need = vhdr ? VHDR_BYTES : CHAN_BYTES;
        if (r.size < need)
            refuse(r, vhdr ? "its VHDR chunk is too short" : "its CHAN chunk is too short");
        else
            chunks::gather(r, need);
        return true;
    }
    if (is(r.id, "BODY")) {
        take_body_header(r);
        return true;
    }
    return false;
}

void take_part(Reading& r)
{
    if (is(r.id, "VHDR")) {
        take_vhdr(r);
    } else if (be32(r.part) == STEREO) {
        r.format.halves = true;
        r.format.channels = 2;
    }
}

void take_form_header(Reading& r)
{
    if (!is(r.part, "FORM") || !is(r.part + 8, "8SVX"))
        refuse(r, "it is not an 8SVX file");
}

constexpr chunks::Room ROOM{
    .shape = SHAPE,
    .closing = {"BODY", "VHDR", nullptr},
    .is_kept = is_kept,
    .file_header = take_form_header,
    .chunk = take_chunk,
    .part = take_part,
};

bool may_begin(const unsigned char* data, std::size_t size)
{
    return may_begin_form(data, size, "8SVX");
}

std::size_t write_chunks(const Metadata* m, bool after_data, const Move& /*move*/,
                         unsigned char* out)
{
    // Texts only: nothing moves.
    return chunks::copy_chunks(m, after_data, out, [](unsigned char* /*at*/, std::size_t /*n*/) {});
}

std::size_t write_header(const Layout& l, unsigned char* out)
{
    const std::size_t before = chunk_bytes(l.metadata, false);
    const std::size_t after = l.chunks_after ? chunk_bytes(l.metadata, true) : 0;
    const bool stereo = l.format.halves;
    const std::size_t size = MAGIC_BYTES + CHUNK_HEADER_BYTES + VHDR_BYTES +
                             (stereo ? CHUNK_HEADER_BYTES + CHAN_BYTES : 0) + before +
                             CHUNK_HEADER_BYTES;
    const std::uint64_t data = l.data_bytes != UNKNOWN_SIZE ? l.data_bytes : 0;
    put_chunk(out, "FORM", size - 8 + padded(data) + after);
    std::copy_n("8SVX", 4, out + 8);
    unsigned char* at = put_chunk(out + MAGIC_BYTES, "VHDR", VHDR_BYTES);
    // The input's VHDR, its parts moved by the hold: the one-shot part to
    // the outputs that hold its frames, the repeat part to those of the
    // rest; a VHDR made anew is all one-shot. Of stereo, both count the
    // samples of one channel.
    if (is_vhdr(l.format)) {
        std::memcpy(at, l.format.record, VHDR_BYTES);
        // Clamped to the fields' 32 bits; a repeat part keeps a frame
        // however short it comes out.
        const std::uint64_t one_shot = be32(at);
        const std::uint64_t repeat = be32(at + 4);
        const std::uint64_t moved = clamp32(first_holding(l.move, one_shot));
        std::uint64_t end = clamp32(first_holding(l.move, one_shot + repeat));
        if (repeat > 0 && end == moved && moved < 0xFFFFFFFF)
            ++end;
        put_be32(at, moved);
        put_be32(at + 4, end - moved);
    } else {
        std::memset(at, 0, VHDR_BYTES);
        put_be32(at, stereo ? data / 2 : data);
        at[14] = 1;
        put_be32(at + 16, FULL_VOLUME);
    }
    at[12] = static_cast<unsigned char>(l.rate >> 8);
    at[13] = static_cast<unsigned char>(l.rate);
    at += VHDR_BYTES;
    if (stereo) {
        at = put_chunk(at, "CHAN", CHAN_BYTES);
        put_be32(at, STEREO);
        at += CHAN_BYTES;
    }
    at += write_chunks(l.metadata, false, l.move, at);
    put_chunk(at, "BODY", data);
    return size;
}

std::size_t write_end(const Layout& l, unsigned char* out)
{
    return chunks::write_end(l, out, write_chunks);
}

const char* cannot_hold(const Format& f)
{
    if ((f.channels != 1 && !f.halves) || f.bits != 8 || f.coding != Coding::SIGNED)
        return "8SVX holds one channel of 8-bit samples (-t aiff or -t wav holds the rest)";
    if (f.rate > 0xFFFF)
        return "8SVX holds rates of up to 65535 Hz (-t aiff or -t wav holds the rest)";
    return nullptr;
}

// Signed bytes; the rest is refused by cannot_hold.
Format holds_as(const Format& f)
{
    return stored_as(f, true, Coding::SIGNED);
}

// The texts, and the repeat part as a loop played forward.
void notes_of(const Metadata& m, const Format& f, Notes& n)
{
    iff_text_notes(m, n);
    if (is_vhdr(f) && be32(f.record + 4) > 0) {
        n.looped = true;
        n.loop_start = be32(f.record);
        n.loop_end = n.loop_start + be32(f.record + 4);
    }
}

// The texts, and a loop played forward as the repeat part: the one-shot
// part is what comes before it. Markers, a loop played back and forth and
// the note have no place here.
unsigned put_notes(const Notes& n, Metadata& m, Format& f)
{
    put_iff_texts(n, m);
    const unsigned left = (n.marker_count > 0 ? MARKERS_LEFT : 0) | note_left(n);
    if (!n.looped || n.alternating || n.loop_end > 0xFFFFFFFF)
        return left | loop_left(n);
    std::memcpy(f.record_id, "VHDR", 4);
    f.record_size = VHDR_BYTES;
    std::memset(f.record, 0, VHDR_BYTES);
    put_be32(f.record, n.loop_start);
    put_be32(f.record + 4, n.loop_end - n.loop_start);
    f.record[14] = 1;
    put_be32(f.record + 16, FULL_VOLUME);
    return left;
}

} // namespace

const Container SVX{
    .name = "8svx",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin,
    .feed = chunks::feed<ROOM>,
    .header_cut_short = "its 8SVX header ends before its samples",
    .write_header = write_header,
    .max_data = max_data,
    .too_large = "an 8SVX file holds less than 4 GiB of samples",
    .cannot_hold = cannot_hold,
    .write_end = write_end,
    .holds_as = holds_as,
    .family = "8svx",
    .notes_of = notes_of,
    .put_notes = put_notes,
    .chunk_follows = chunks::follows<SHAPE>,
    .halves_elsewhere =
        "stereo 8SVX keeps its channels one after the other, which only 8SVX holds (-t 8svx)",
};

} // namespace container

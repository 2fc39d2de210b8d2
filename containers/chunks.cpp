// The chunk walker: gathers the file header and each chunk's header, then
// does with each chunk what its room says, keeping those kept in the form
// every room stores them in (a four-byte ID, a 32-bit size in the family's
// order, the body, padded even).
#include "chunks.hpp"

#include "bytes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace container::chunks {

namespace {

// A kept chunk's stored header.
constexpr std::size_t STORED_HEADER = 8;

std::size_t header_bytes(const Shape& s)
{
    return s.id_bytes + s.size_bytes;
}

std::uint64_t less(std::uint64_t a, std::uint64_t n)
{
    return a > n ? a - n : 0;
}

void expect_header(Reading& r, const Shape& s)
{
    r.step = Step::CHUNK_HEADER;
    r.part_have = 0;
    r.part_need = header_bytes(s);
}

// The chunk at hand passed: the next, or the audio where it follows.
void next_chunk(Reading& r, const Shape& s)
{
    if (r.audio_next)
        audio(r);
    else
        expect_header(r, s);
}

// On past the rest of the chunk at hand, to the next.
void pass_rest(Reading& r, const Shape& s)
{
    if (r.left == 0)
        next_chunk(r, s);
    else
        r.step = Step::SKIP;
}

// The chunk being kept is whole: it stays, unless its room says otherwise.
void kept(const Room& room, Reading& r)
{
    Metadata& m = *r.metadata;
    if (room.shape.align != 2 && r.size % 2 != 0)
        m.store[m.used++] = 0;
    // Counted once it is whole: a chunk cut short by the end of the input
    // is not kept.
    const Chunk& c = m.chunks[m.count];
    if (room.stays == nullptr || room.stays(m.store + c.at, c.bytes))
        ++m.count;
    else
        m.used = c.at;
    pass_rest(r, room.shape);
}

// Starts keeping the chunk at hand: false where there is no room for it,
// which is counted.
bool start_keeping(const Room& room, Reading& r)
{
    Metadata& m = *r.metadata;
    const std::uint64_t stored =
        r.size >= m.capacity ? UINT64_MAX : STORED_HEADER + bytes::padded(r.size);
    if (m.count == CHUNKS_MAX || stored > m.capacity - m.used) {
        if (m.dropped++ == 0)
            std::memcpy(m.dropped_id, r.id, 4);
        return false;
    }
    Chunk& c = m.chunks[m.count];
    c = {m.used, static_cast<std::size_t>(stored), r.after_data};
    unsigned char* header = m.store + c.at;
    std::memcpy(header, r.id, 4);
    bytes::put_in_order(header + 4, r.size, 4, room.shape.big_endian);
    m.used += STORED_HEADER;
    // A family padded even keeps its pad byte as it came; others are given
    // one.
    r.keeping = static_cast<std::size_t>(room.shape.align == 2 ? stored - STORED_HEADER : r.size);
    r.step = Step::KEEP;
    if (r.keeping == 0)
        kept(room, r);
    return true;
}

void keep_or_skip(const Room& room, Reading& r)
{
    if (r.metadata != nullptr && room.is_kept(r.id) && start_keeping(room, r))
        return;
    pass_rest(r, room.shape);
}

bool closes(const Room& room, const Reading& r)
{
    const auto is_id = [&r](const char* id) { return id != nullptr && bytes::is(r.id, id); };
    return std::any_of(std::begin(room.closing), std::end(room.closing), is_id) ||
           !is_chunk_id(r.id) || (room.ends_after != nullptr && room.ends_after(r));
}

void take_chunk_header(const Room& room, Reading& r)
{
    const Shape& s = room.shape;
    if (room.store_id != nullptr)
        room.store_id(r.part, r.id);
    else
        std::memcpy(r.id, r.part, 4);
    std::uint64_t size = bytes::in_order(r.part + s.id_bytes, s.size_bytes, s.big_endian);
    if (s.size_counts_header) {
        if (size < header_bytes(s))
            return refuse(r, "a chunk's size is less than its header");
        size -= header_bytes(s);
    }
    r.size = size;
    r.left = aligned(s, size);
    if (r.after_data) {
        if (closes(room, r))
            return end(r);
        return keep_or_skip(room, r);
    }
    if (!room.chunk(r) && r.verdict == Verdict::NEED_MORE)
        keep_or_skip(room, r);
}

void take_part(const Room& room, Reading& r)
{
    r.part_have = 0;
    switch (r.step) {
    case Step::FILE_HEADER:
        room.file_header(r);
        if (r.verdict != Verdict::NEED_MORE || r.step != Step::FILE_HEADER)
            return;
        if (r.headerless) {
            r.headerless = false;
            r.left = aligned(room.shape, r.size);
            return keep_or_skip(room, r);
        }
        expect_header(r, room.shape);
        return;
    case Step::CHUNK_HEADER:
        return take_chunk_header(room, r);
    default:
        room.part(r);
        if (r.verdict == Verdict::NEED_MORE && r.step == Step::PART)
            pass_rest(r, room.shape);
        return;
    }
}

// Where the audio came first, whether the header has ended with the file's
// outer chunk.
bool form_over(const Room& room, Reading& r)
{
    if (room.form_ended == nullptr || r.data_at == UNKNOWN_SIZE || r.step != Step::CHUNK_HEADER ||
        r.part_have != 0 || r.position < r.form_end || r.verdict != Verdict::NEED_MORE)
        return false;
    room.form_ended(r);
    r.step = Step::DONE;
    return true;
}

template <typename N>
std::size_t at_most(N left, std::size_t have)
{
    return left < have ? static_cast<std::size_t>(left) : have;
}

// Takes up to `have` bytes at `p` for the step the reading is at, counted
// in its position before it goes on; returns how many.
std::size_t step(const Room& room, Reading& r, const unsigned char* p, std::size_t have)
{
    std::size_t n = 0;
    switch (r.step) {
    case Step::DONE:
        r.verdict = Verdict::TAKEN;
        return 0;
    case Step::SKIP:
        n = at_most(r.left, have);
        r.position += n;
        r.left -= n;
        if (r.left == 0)
            next_chunk(r, room.shape);
        return n;
    case Step::GAP:
        n = at_most(r.gap, have);
        r.position += n;
        r.gap -= n;
        r.left = less(r.left, n);
        if (r.gap == 0)
            audio(r);
        return n;
    case Step::KEEP: {
        n = at_most(r.keeping, have);
        r.position += n;
        Metadata& m = *r.metadata;
        std::memcpy(m.store + m.used, p, n);
        m.used += n;
        r.keeping -= n;
        r.left = less(r.left, n);
        if (r.keeping == 0)
            kept(room, r);
        return n;
    }
    default:
        n = at_most(r.part_need - r.part_have, have);
        r.position += n;
        std::memcpy(r.part + r.part_have, p, n);
        r.part_have += n;
        if (r.step == Step::PART)
            r.left = less(r.left, n);
        if (r.part_have == r.part_need)
            take_part(room, r);
        return n;
    }
}

} // namespace

std::size_t feed(const Room& room, Reading& r, const unsigned char* data, std::size_t size)
{
    if (r.after_data && room.nothing_after) {
        end(r);
        return 0;
    }
    if (r.step == Step::FILE_HEADER && r.part_need == 0)
        r.part_need = room.shape.file_header;
    std::size_t taken = 0;
    while (r.verdict == Verdict::NEED_MORE && taken < size && !form_over(room, r)) {
        taken += step(room, r, data + taken, size - taken);
    }
    (void)form_over(room, r);
    return taken;
}

void gather(Reading& r, std::size_t need)
{
    r.step = Step::PART;
    r.part_have = 0;
    r.part_need = need;
}

void gather_format(Reading& r, std::size_t need, const char* twice, const char* too_short)
{
    if (r.have_format)
        refuse(r, twice);
    else if (r.size < need)
        refuse(r, too_short);
    else
        gather(r, need);
}

void headerless(Reading& r, const char* id, std::uint64_t size)
{
    std::memcpy(r.id, id, 4);
    r.size = size;
    r.headerless = true;
}

void skip(Reading& r)
{
    r.step = Step::SKIP;
}

void audio(Reading& r, std::uint64_t gap)
{
    r.audio_next = false;
    if (gap > 0) {
        r.step = Step::GAP;
        r.gap = gap;
        return;
    }
    r.verdict = Verdict::TAKEN;
    // What is left of the chunk once the audio is read is passed over; a
    // stream's audio runs to the end of the input.
    r.step = Step::SKIP;
    if (r.data_size == UNKNOWN_SIZE)
        r.left = 0;
}

void end(Reading& r)
{
    r.verdict = Verdict::TAKEN;
    r.step = Step::DONE;
}

void refuse(Reading& r, const char* why)
{
    r.verdict = Verdict::BAD;
    (void)std::snprintf(r.problem, sizeof r.problem, "%s", why);
}

std::size_t write_end(const Layout& l, unsigned char* out, WriteChunks write_chunks)
{
    const std::size_t pad = l.data_bytes & 1;
    out[0] = 0;
    if (!l.chunks_after)
        return pad;
    return pad + write_chunks(l.metadata, true, l.move, out + pad);
}

bool follows(const Shape& s, const unsigned char* p, std::size_t size, std::uint64_t room)
{
    const std::size_t header = header_bytes(s);
    if (size < header || room < header || !is_chunk_id(p))
        return false;
    std::uint64_t declared = bytes::in_order(p + s.id_bytes, s.size_bytes, s.big_endian);
    if (s.size_counts_header) {
        if (declared < header)
            return false;
        declared -= header;
    }
    return declared <= room - header;
}

std::uint64_t aligned(const Shape& s, std::uint64_t size)
{
    const std::uint64_t pad = (s.align - size % s.align) % s.align;
    return size > UINT64_MAX - pad ? UINT64_MAX : size + pad;
}

} // namespace container::chunks

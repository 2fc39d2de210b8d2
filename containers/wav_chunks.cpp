// The WAV chunks kept beside the audio, and how those that count frames
// move to the output's: cue points, sampler loops, peaks, labelled
// regions, the broadcast time reference.
#include "wav_chunks.hpp"

#include <algorithm>
#include <iterator>

namespace container {

namespace {

constexpr std::size_t HEADER = 8;

// Kept as they are: tags and notes, and what tools of the trade keep
// beside the audio. LIST is kept only of the kinds below.
constexpr const char* AS_THEY_ARE[] = {"LIST", "id3 ", "ID3 ", "iXML", "axml", "_PMX",
                                       "cart", "umid", "acid", "inst", "disp"};
// Kept with their positions moved.
constexpr const char* MOVED[] = {"cue ", "smpl", "PEAK", "bext"};
constexpr const char* LISTS_KEPT[] = {"INFO", "adtl"};

template <std::size_t N>
bool one_of(const unsigned char* id, const char* const (&ids)[N])
{
    return std::any_of(std::begin(ids), std::end(ids), [id](const char* k) { return is(id, k); });
}

std::uint32_t clamp32(std::uint64_t v)
{
    return v > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(v);
}

// A position in frames: to the first output frame that holds it.
void move_start(unsigned char* p, const Move& m)
{
    put32(p, clamp32(first_holding(m, u32(p))));
}

// The last frame of a span, inclusive: to the last output frame that holds
// it.
void move_end(unsigned char* p, const Move& m)
{
    put32(p, clamp32(first_holding(m, std::uint64_t{u32(p)} + 1) - 1));
}

// A cue point (24 bytes): its ID, its position, the chunk, chunk start and
// block start it is in, and its offset in frames into that block.
constexpr std::size_t CUE_POINT = 24;

// The cue chunk of `m`, as it was read: its body and size, or null.
const unsigned char* cue_chunk(const Metadata& m, std::size_t& size)
{
    for (std::size_t i = 0; i < m.count; ++i) {
        const unsigned char* c = m.store + m.chunks[i].at;
        size = u32(c + 4);
        if (is(c, "cue ") && size >= 4)
            return c + HEADER;
    }
    return nullptr;
}

// The input frame where the cue point named `id` is, in the cue chunk
// `cue` of `size` bytes; 0 where there is none. Labels follow their cue
// points in order, mostly: the search starts after the point found last.
std::uint64_t cue_offset(const unsigned char* cue, std::size_t size, std::uint32_t id,
                         std::size_t& last)
{
    if (cue == nullptr)
        return 0;
    std::size_t points = u32(cue);
    if (points > (size - 4) / CUE_POINT)
        points = (size - 4) / CUE_POINT;
    for (std::size_t n = 0; n < points; ++n) {
        const std::size_t j = (last + n) % points;
        const unsigned char* p = cue + 4 + j * CUE_POINT;
        if (u32(p) == id) {
            last = j + 1;
            return u32(p + 20);
        }
    }
    return 0;
}

void move_cue(unsigned char* body, std::size_t size, const Move& m)
{
    const std::size_t points = size >= 4 ? u32(body) : 0;
    for (std::size_t j = 0; j < points && 4 + (j + 1) * CUE_POINT <= size; ++j) {
        unsigned char* p = body + 4 + j * CUE_POINT;
        move_start(p + 4, m);
        move_start(p + 20, m);
    }
}

// The sampler chunk: 36 bytes (the period in nanoseconds at 8, the count
// of loops at 28), then loops of 24 bytes (start at 8, end at 12).
void move_smpl(unsigned char* body, std::size_t size, const Move& m)
{
    if (size < 36)
        return;
    // A period is the inverse of a rate: at the new one, t * from / to.
    const Move inverse{m.num, m.den, m.to, m.from};
    put32(body + 8, clamp32(at_new_rate(inverse, u32(body + 8))));
    const std::size_t loops = u32(body + 28);
    for (std::size_t j = 0; j < loops && 36 + (j + 1) * 24 <= size; ++j) {
        unsigned char* loop = body + 36 + j * 24;
        move_start(loop + 8, m);
        move_end(loop + 12, m);
    }
}

// The peak chunk: version and time stamp, then a value and its position
// for each channel.
void move_peak(unsigned char* body, std::size_t size, const Move& m)
{
    for (std::size_t at = 8; at + 8 <= size; at += 8)
        move_start(body + at + 4, m);
}

// The broadcast extension: its time reference, in samples since midnight,
// is 64 bits at 338.
void move_bext(unsigned char* body, std::size_t size, const Move& m)
{
    if (size >= 346)
        put64(body + 338, at_new_rate(m, u64(body + 338)));
}

// A LIST/adtl: of its labels and notes (kept as they are), a labelled
// region's length (at 4 of ltxt, its cue point's ID at 0) covers the
// frames its region covers in the output.
void move_adtl(unsigned char* body, std::size_t size, const Metadata& meta, const Move& m)
{
    if (size < 4 || !is(body, "adtl"))
        return;
    std::size_t cue_size = 0;
    const unsigned char* cue = cue_chunk(meta, cue_size);
    std::size_t last = 0;
    for (std::size_t at = 4; at + HEADER <= size;) {
        unsigned char* sub = body + at;
        const std::size_t sub_size = u32(sub + 4);
        if (sub_size > size - at - HEADER)
            return;
        if (is(sub, "ltxt") && sub_size >= 8) {
            const std::uint64_t start = cue_offset(cue, cue_size, u32(sub + HEADER), last);
            const std::uint64_t length = u32(sub + HEADER + 4);
            put32(sub + HEADER + 4,
                  clamp32(first_holding(m, start + length) - first_holding(m, start)));
        }
        at += HEADER + padded(sub_size);
    }
}

} // namespace

bool is_kept(const unsigned char* id)
{
    return one_of(id, AS_THEY_ARE) || one_of(id, MOVED);
}

bool keeps_whole(const unsigned char* chunk, std::size_t bytes)
{
    return !is(chunk, "LIST") || (bytes >= HEADER + 4 && one_of(chunk + HEADER, LISTS_KEPT));
}

std::size_t write_chunks(const Metadata* m, bool after_data, const Move& move, unsigned char* out)
{
    std::size_t n = 0;
    for (std::size_t i = 0; m != nullptr && i < m->count; ++i) {
        const Chunk& c = m->chunks[i];
        if (c.after_data != after_data)
            continue;
        unsigned char* chunk = out + n;
        std::memcpy(chunk, m->store + c.at, c.bytes);
        unsigned char* body = chunk + HEADER;
        const std::size_t size = u32(chunk + 4);
        if (is(chunk, "cue "))
            move_cue(body, size, move);
        else if (is(chunk, "smpl"))
            move_smpl(body, size, move);
        else if (is(chunk, "PEAK"))
            move_peak(body, size, move);
        else if (is(chunk, "bext"))
            move_bext(body, size, move);
        else if (is(chunk, "LIST"))
            move_adtl(body, size, *m, move);
        n += c.bytes;
    }
    return n;
}

} // namespace container

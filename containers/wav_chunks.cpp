// The WAV chunks kept beside the audio, and how those that count frames
// move to the output's: cue points, sampler loops, peaks, labelled
// regions, the broadcast time reference.
#include "wav_chunks.hpp"

#include "chunks.hpp"
#include "notes.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>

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

// A position in frames: to the first output frame that holds it.
void move_start(unsigned char* p, const Move& m)
{
    put_le32(p, clamp32(first_holding(m, le32(p))));
}

// The last frame of a span, inclusive: to the last output frame that holds
// it.
void move_end(unsigned char* p, const Move& m)
{
    put_le32(p, clamp32(first_holding(m, std::uint64_t{le32(p)} + 1) - 1));
}

// A frame's period in nanoseconds, as a sampler chunk says it.
std::uint32_t period_ns(std::uint32_t rate)
{
    return 1000000000U / rate;
}

// A cue point (24 bytes): its ID, its position, the chunk, chunk start and
// block start it is in, and its offset in frames into that block.
constexpr std::size_t CUE_POINT = 24;

// The cue chunk of `m`, as it was read: its body and size, or null.
const unsigned char* cue_chunk(const Metadata& m, std::size_t& size)
{
    for (std::size_t i = 0; i < m.count; ++i) {
        const unsigned char* c = m.store + m.chunks[i].at;
        size = le32(c + 4);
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
    std::size_t points = le32(cue);
    if (points > (size - 4) / CUE_POINT)
        points = (size - 4) / CUE_POINT;
    for (std::size_t n = 0; n < points; ++n) {
        const std::size_t j = (last + n) % points;
        const unsigned char* p = cue + 4 + j * CUE_POINT;
        if (le32(p) == id) {
            last = j + 1;
            return le32(p + 20);
        }
    }
    return 0;
}

void move_cue(unsigned char* body, std::size_t size, const Move& m)
{
    const std::size_t points = size >= 4 ? le32(body) : 0;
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
    // The period of a frame at the output's rate, as writers make it (one
    // not said, 0, stays so).
    if (le32(body + 8) != 0 && m.to > 0)
        put_le32(body + 8, period_ns(m.to));
    const std::size_t loops = le32(body + 28);
    for (std::size_t j = 0; j < loops && 36 + (j + 1) * 24 <= size; ++j) {
        unsigned char* loop = body + 36 + j * 24;
        move_start(loop + 8, m);
        move_end(loop + 12, m);
        // A loop shorter than a step of the output still holds a frame.
        if (le32(loop + 12) < le32(loop + 8))
            put_le32(loop + 12, le32(loop + 8));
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
        put_le64(body + 338, at_new_rate(m, le64(body + 338)));
}

// A LIST/adtl: of its labels and notes (kept as they are), a labelled
// region's length (at 4 of ltxt, its cue point's ID at 0) covers the
// frames its region covers in the output.
// Calls take(sub, body, size) for each subchunk of the LIST whose body
// (its kind first) of `size` bytes is at `body`.
template <typename Body, typename Take>
void each_subchunk(Body* body, std::size_t size, Take take)
{
    for (std::size_t at = 4; at + HEADER <= size;) {
        Body* sub = body + at;
        const std::size_t sub_size = le32(sub + 4);
        if (sub_size > size - at - HEADER)
            return;
        take(sub, sub + HEADER, sub_size);
        at += HEADER + padded(sub_size);
    }
}

void move_adtl(unsigned char* body, std::size_t size, const Metadata& meta, const Move& m)
{
    if (size < 4 || !is(body, "adtl"))
        return;
    std::size_t cue_size = 0;
    const unsigned char* cue = cue_chunk(meta, cue_size);
    std::size_t last = 0;
    each_subchunk(body, size, [&](unsigned char* sub, unsigned char* text, std::size_t sub_size) {
        if (!is(sub, "ltxt") || sub_size < 8)
            return;
        const std::uint64_t start = cue_offset(cue, cue_size, le32(text), last);
        const std::uint64_t length = le32(text + 4);
        put_le32(text + 4, clamp32(first_holding(m, start + length) - first_holding(m, start)));
    });
}

// The INFO texts that other families keep too, by kind.
constexpr const char* INFO_TEXTS[TEXT_KINDS] = {"INAM", "IART", "ICOP", "ICMT"};

void cue_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    const std::size_t points = size >= 4 ? le32(body) : 0;
    for (std::size_t j = 0; j < points && 4 + (j + 1) * CUE_POINT <= size; ++j) {
        const unsigned char* p = body + 4 + j * CUE_POINT;
        add_marker(n, le32(p), le32(p + 20), {});
    }
}

// The sampled note, and the first loop where it plays forward, or forward
// and back (type 0 or 1), its last frame inclusive.
void smpl_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    if (size < 36)
        return;
    if (le32(body + 12) <= 127)
        n.note = static_cast<int>(le32(body + 12));
    if (le32(body + 28) == 0 || size < 60)
        return;
    const unsigned char* loop = body + 36;
    const std::uint32_t type = le32(loop + 4);
    if (type > 1 || le32(loop + 12) < le32(loop + 8))
        return;
    n.looped = true;
    n.alternating = type == 1;
    n.loop_start = le32(loop + 8);
    n.loop_end = std::uint64_t{le32(loop + 12)} + 1;
}

void info_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    each_subchunk(body, size,
                  [&n](const unsigned char* sub, const unsigned char* text, std::size_t bytes) {
                      for (std::size_t k = 0; k < TEXT_KINDS; ++k)
                          if (is(sub, INFO_TEXTS[k]) && n.texts[k].bytes == nullptr)
                              n.texts[k] = text_of(text, bytes);
                  });
}

// Labels name the cue points: an ID, then the text.
void label_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    each_subchunk(
        body, size, [&n](const unsigned char* sub, const unsigned char* text, std::size_t bytes) {
            Marker* m = is(sub, "labl") && bytes >= 4 ? marker_with_id(n, le32(text)) : nullptr;
            if (m != nullptr)
                m->name = text_of(text + 4, bytes - 4);
        });
}

// The size of a LIST subchunk of a text of `size` bytes after `prefix`
// bytes, with its NUL and pad byte.
std::size_t sub_bytes(std::size_t prefix, std::size_t size)
{
    return HEADER + padded(prefix + size + 1);
}

// Writes a subchunk of a text after `prefix` bytes (filled by the caller);
// returns where the next one goes.
unsigned char* put_text_sub(unsigned char* at, const char* id, std::size_t prefix, const Text& t)
{
    put_id(at, id);
    put_le32(at + 4, prefix + t.size + 1);
    if (t.size > 0)
        std::memcpy(at + HEADER + prefix, t.bytes, t.size);
    return at + sub_bytes(prefix, t.size);
}

void put_cues(const Notes& n, Metadata& m)
{
    unsigned char* cue = add_chunk(m, "cue ", 4 + n.marker_count * CUE_POINT, false);
    if (cue == nullptr)
        return;
    put_le32(cue, n.marker_count);
    std::size_t labels = 4;
    for (std::size_t j = 0; j < n.marker_count; ++j) {
        const Marker& k = n.markers[j];
        unsigned char* p = cue + 4 + j * CUE_POINT;
        put_le32(p, k.id);
        put_le32(p + 4, clamp32(k.at));
        put_id(p + 8, "data");
        put_le32(p + 20, clamp32(k.at));
        if (k.name.size > 0)
            labels += sub_bytes(4, k.name.size);
    }
    if (labels == 4)
        return;
    unsigned char* list = add_chunk(m, "LIST", labels, false);
    if (list == nullptr)
        return;
    put_id(list, "adtl");
    unsigned char* at = list + 4;
    for (std::size_t j = 0; j < n.marker_count; ++j)
        if (const Marker& k = n.markers[j]; k.name.size > 0) {
            put_le32(at + HEADER, k.id);
            at = put_text_sub(at, "labl", 4, k.name);
        }
}

// A sampler chunk for the note and the loop: the period of a frame in
// nanoseconds at the input's rate, middle C where no note is said.
void put_smpl(const Notes& n, Metadata& m, const Format& f)
{
    constexpr std::uint32_t MIDDLE_C = 60;
    unsigned char* smpl = add_chunk(m, "smpl", 36 + (n.looped ? 24 : 0), false);
    if (smpl == nullptr)
        return;
    if (f.rate > 0)
        put_le32(smpl + 8, period_ns(f.rate));
    put_le32(smpl + 12, n.note >= 0 ? static_cast<std::uint32_t>(n.note) : MIDDLE_C);
    if (!n.looped)
        return;
    put_le32(smpl + 28, 1);
    unsigned char* loop = smpl + 36;
    // The cue point at its start, where there is one.
    for (std::size_t j = 0; j < n.marker_count; ++j)
        if (n.markers[j].at == n.loop_start) {
            put_le32(loop, n.markers[j].id);
            break;
        }
    put_le32(loop + 4, n.alternating ? 1 : 0);
    put_le32(loop + 8, clamp32(n.loop_start));
    put_le32(loop + 12, clamp32(n.loop_end - 1));
}

} // namespace

void wav_notes_of(const Metadata& m, const Format& /*f*/, Notes& n)
{
    // Labels after the cue points they name, wherever they came.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < m.count; ++i) {
            std::size_t size = 0;
            const unsigned char* body = kept_body(m, m.chunks[i], false, size);
            const unsigned char* id = body - HEADER;
            const bool list = is(id, "LIST") && size >= 4;
            if (pass == 1 && list && is(body, "adtl"))
                label_notes(body, size, n);
            else if (pass == 1)
                continue;
            else if (is(id, "cue "))
                cue_notes(body, size, n);
            else if (is(id, "smpl"))
                smpl_notes(body, size, n);
            else if (list && is(body, "INFO"))
                info_notes(body, size, n);
        }
}

// cppcheck-suppress constParameter ; the row's type: 8SVX's puts its loop in the format
unsigned wav_put_notes(const Notes& n, Metadata& m, Format& f)
{
    if (n.marker_count > 0)
        put_cues(n, m);
    if (n.looped || n.note >= 0)
        put_smpl(n, m, f);
    const std::size_t info = std::accumulate(
        std::begin(n.texts), std::end(n.texts), std::size_t{4}, [](std::size_t sum, const Text& t) {
            return t.size > 0 ? sum + sub_bytes(0, t.size) : sum;
        });
    unsigned char* list = info > 4 ? add_chunk(m, "LIST", info, false) : nullptr;
    if (list == nullptr)
        return 0;
    put_id(list, "INFO");
    unsigned char* at = list + 4;
    for (std::size_t k = 0; k < TEXT_KINDS; ++k)
        if (n.texts[k].size > 0)
            at = put_text_sub(at, INFO_TEXTS[k], 0, n.texts[k]);
    return 0;
}

namespace {

// Whether some output frame holds input frame `k`: not so where a step of
// the output passes over it.
bool held(const Move& m, std::uint64_t k)
{
    return first_holding(m, k) < first_holding(m, k + 1);
}

bool peaks_held(const unsigned char* body, std::size_t size, const Move& m)
{
    for (std::size_t at = 8; at + 8 <= size; at += 8)
        if (!held(m, le32(body + at + 4)))
            return false;
    return true;
}

} // namespace

const char* drop_unheld(Metadata& m, const Move& move)
{
    const char* dropped = nullptr;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m.count; ++i) {
        const unsigned char* c = m.store + m.chunks[i].at;
        if (is(c, "PEAK") && !peaks_held(c + HEADER, le32(c + 4), move)) {
            dropped = "PEAK";
            continue;
        }
        m.chunks[kept++] = m.chunks[i];
    }
    m.count = kept;
    return dropped;
}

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
    return chunks::copy_chunks(m, after_data, out,
                               [&](unsigned char* chunk, std::size_t /*bytes*/) {
                                   unsigned char* body = chunk + HEADER;
                                   const std::size_t size = le32(chunk + 4);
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
                               });
}

} // namespace container

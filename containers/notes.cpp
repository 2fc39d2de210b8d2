// The helpers the rooms share to map their metadata to another family's.
#include "notes.hpp"

#include "bytes.hpp"

#include <cstring>

namespace container {

unsigned char* add_chunk(Metadata& m, const char* id, std::size_t size, bool big_endian)
{
    constexpr std::size_t HEADER = 8;
    // The pad byte counts in what is stored but not in the size written to the header: a body of 5
    // takes 8 + 5 + 1 = 14 bytes and its header says 5.
    const std::size_t whole = HEADER + size + (size & 1);
    if (m.count == CHUNKS_MAX || m.capacity - m.used < whole) {
        // Each chunk that does not fit is counted, but only the first one's ID is kept.
        if (m.dropped++ == 0)
            std::memcpy(m.dropped_id, id, 4);
        return nullptr;
    }
    unsigned char* c = m.store + m.used;
    std::memcpy(c, id, 4);
    bytes::put_in_order(c + 4, size, 4, big_endian);
    // The body is zeroed along with its pad, so a caller may fill in only some of it.
    std::memset(c + HEADER, 0, whole - HEADER);
    m.chunks[m.count++] = {m.used, whole, false};
    m.used += whole;
    return c + HEADER;
}

namespace {

constexpr std::size_t HEADER = 8;
constexpr const char* IFF_TEXTS[TEXT_KINDS] = {"NAME", "AUTH", "(c) ", "ANNO"};

} // namespace

const unsigned char* kept_body(const Metadata& m, const Chunk& c, bool big_endian,
                               std::size_t& size)
{
    const unsigned char* chunk = m.store + c.at;
    size = static_cast<std::size_t>(bytes::in_order(chunk + 4, 4, big_endian));
    // The header may claim more than was kept. The subtraction needs c.bytes to be at least
    // HEADER, or it would wrap.
    if (size > c.bytes - HEADER)
        size = c.bytes - HEADER;
    return chunk + HEADER;
}

void iff_text_notes(const Metadata& m, Notes& n)
{
    for (std::size_t i = 0; i < m.count; ++i) {
        std::size_t size = 0;
        const unsigned char* body = kept_body(m, m.chunks[i], true, size);
        // The ID sits just before the body. A null pointer marks a kind not yet met, so a first
        // chunk that is empty still takes its kind, and later ones are ignored. The texts point
        // into the store of m, which must outlive them.
        for (std::size_t k = 0; k < TEXT_KINDS; ++k)
            if (std::memcmp(body - HEADER, IFF_TEXTS[k], 4) == 0 && n.texts[k].bytes == nullptr)
                n.texts[k] = text_of(body, size);
    }
}

void put_iff_texts(const Notes& n, Metadata& m)
{
    for (std::size_t k = 0; k < TEXT_KINDS; ++k)
        if (const Text& t = n.texts[k]; t.size > 0)
            if (unsigned char* body = add_chunk(m, IFF_TEXTS[k], t.size, true); body != nullptr)
                std::memcpy(body, t.bytes, t.size);
}

Text text_of(const unsigned char* p, std::size_t size)
{
    // Only NULs at the end go: "ab", NUL, "c", NUL, NUL shrinks from 6 bytes to 4. All NULs leave
    // size 0 with the pointer kept.
    while (size > 0 && p[size - 1] == 0)
        --size;
    return {p, size};
}

void add_marker(Notes& n, std::uint32_t id, std::uint64_t at, Text name)
{
    if (n.marker_count == MARKERS_MAX) {
        ++n.markers_dropped;
        return;
    }
    n.markers[n.marker_count++] = {id, at, name};
}

Marker* marker_with_id(Notes& n, std::uint32_t id)
{
    for (std::size_t i = 0; i < n.marker_count; ++i)
        if (n.markers[i].id == id)
            return &n.markers[i];
    return nullptr;
}

unsigned loop_left(const Notes& n)
{
    return !n.looped ? 0U : n.alternating ? ALTERNATING_LEFT : LOOP_LEFT;
}

unsigned note_left(const Notes& n)
{
    return n.note >= 0 ? NOTE_LEFT : 0U;
}

} // namespace container

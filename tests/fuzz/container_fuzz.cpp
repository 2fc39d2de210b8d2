// Fuzzes the container readers: the first byte picks the container and sets
// the size of the pieces, the rest is the file. Any bytes in any split: no
// crash, no read past what was given, and the same verdict, format, data
// size and chunks kept as all at once, the chunks after the audio too; a
// header taken, written anew with its chunks moved, reads back, at sizes
// past 4 GiB as well, and one written again at the end keeps its size; and
// so does one of every other family, its chunks made from what these mean.
#include "container.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Field by field: a copy of a struct need not copy its padding.
bool same(const container::Format& a, const container::Format& b)
{
    return a.coding == b.coding && a.channels == b.channels && a.bits == b.bits &&
           a.frame_bytes == b.frame_bytes && a.rate == b.rate &&
           std::memcmp(a.record_id, b.record_id, sizeof a.record_id) == 0 &&
           a.record_size == b.record_size && std::memcmp(a.record, b.record, a.record_size) == 0;
}

bool same(const container::Metadata& a, const container::Metadata& b)
{
    if (a.count != b.count || a.has_fact != b.has_fact || a.dropped != b.dropped)
        return false;
    for (std::size_t i = 0; i < a.count; ++i) {
        const container::Chunk& x = a.chunks[i];
        const container::Chunk& y = b.chunks[i];
        if (x.bytes != y.bytes || x.after_data != y.after_data ||
            std::memcmp(a.store + x.at, b.store + y.at, x.bytes) != 0)
            return false;
    }
    return true;
}

// A store small enough that a fuzzed file fills it.
constexpr std::size_t STORE = 4096;

struct Outcome {
    std::vector<unsigned char> store;
    container::Metadata metadata;
    container::Reading reading;
    std::size_t taken = 0;
};

// Feeds `size` bytes at `data` in pieces of `piece`; returns the bytes taken.
std::size_t feed(const container::Container& c, container::Reading& r, const unsigned char* data,
                 std::size_t size, std::size_t piece)
{
    std::size_t taken = 0;
    // As the tool does, the reader is fed at least once, even with nothing:
    // a container without a header takes none.
    do {
        const std::size_t n = size - taken < piece ? size - taken : piece;
        const std::size_t t = c.feed(r, data + taken, n);
        if (t > n)
            std::abort();
        taken += t;
        if (t < n)
            break;
    } while (taken < size && r.verdict == container::Verdict::NEED_MORE);
    return taken;
}

// Reads the header, and the chunks after the audio where it tells where
// that ends.
void parse(Outcome& o, const container::Container& c, const unsigned char* data, std::size_t size,
           std::size_t piece)
{
    o.store.assign(STORE, 0);
    o.metadata = {};
    o.metadata.store = o.store.data();
    o.metadata.capacity = o.store.size();
    o.reading = container::begin_reading(c, &o.metadata);
    o.taken = feed(c, o.reading, data, size, piece);
    const std::uint64_t audio = o.reading.data_size;
    if (o.reading.verdict != container::Verdict::TAKEN || audio > size - o.taken)
        return;
    container::resume_after_data(o.reading, audio);
    const std::size_t at = o.taken + static_cast<std::size_t>(audio);
    o.taken = at + feed(c, o.reading, data + at, size - at, piece);
}

// Writes a header and an end for format `f` with the chunks of `m`, reads
// the header back.
void write_back(const container::Container& c, const container::Format& f,
                const container::Metadata& m, std::uint64_t data_bytes, bool rewritten,
                std::uint64_t step)
{
    // Sizes past what the header can declare are refused before it is
    // written.
    if (data_bytes > c.max_data(f))
        return;
    container::Layout l{f, f.rate, data_bytes, rewritten, true, &m, {step, 65536, f.rate, f.rate}};
    constexpr std::size_t GROWTH = container::CHUNKS_MAX * container::CHUNK_GROWTH_MAX;
    std::vector<unsigned char> out(container::HEADER_MAX + STORE + GROWTH);
    const std::size_t n = c.write_header(l, out.data());
    if (n > container::HEADER_MAX + container::chunk_bytes(&m, false) + GROWTH)
        std::abort();
    if (rewritten) {
        container::Layout before = l;
        before.data_bytes = container::UNKNOWN_SIZE;
        if (c.write_header(before, out.data()) != n || c.write_header(l, out.data()) != n)
            std::abort();
    }
    container::Reading again = container::begin_reading(c);
    const std::size_t taken = c.feed(again, out.data(), n);
    if (n > 0 && (again.verdict != container::Verdict::TAKEN || taken != n ||
                  again.data_size != data_bytes || again.format.coding != f.coding ||
                  again.format.channels != f.channels || again.format.bits != f.bits ||
                  again.format.frame_bytes != f.frame_bytes || again.format.rate != f.rate))
        std::abort();
    if (c.write_end(l, out.data()) > container::END_MAX + container::chunk_bytes(&m, true) + GROWTH)
        std::abort();
}

// What `o`'s chunks mean, in the chunks of every container of another
// family that holds its format, written with a header that reads back.
void map_across(const container::Container& c, const Outcome& o, std::uint64_t step)
{
    static container::Notes notes;
    static std::vector<unsigned char> store(STORE);
    if (c.notes_of == nullptr)
        return;
    notes = {};
    notes.note = -1;
    c.notes_of(o.metadata, o.reading.format, notes);
    for (const container::Container* to : container::containers()) {
        container::Format f = to->holds_as(o.reading.format);
        const bool same_family =
            to->family != nullptr && c.family != nullptr && std::strcmp(to->family, c.family) == 0;
        // Channels one after the other go into their own container only.
        if (to->put_notes == nullptr || same_family || to->cannot_hold(f) != nullptr || f.halves)
            continue;
        container::Metadata mapped{};
        mapped.store = store.data();
        mapped.capacity = store.size();
        (void)to->put_notes(notes, mapped, f);
        if (mapped.used > mapped.capacity)
            std::abort();
        write_back(*to, f, mapped, 1000 * std::uint64_t{f.frame_bytes}, false, step);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto all = container::containers();
    const container::Container& c = *all[data[0] % all.size()];
    const std::size_t piece = std::size_t{data[0]} / all.size() % 17 + 1;
    static Outcome whole;
    static Outcome split;
    parse(whole, c, data + 1, size - 1, size);
    parse(split, c, data + 1, size - 1, piece);
    const container::Reading& a = whole.reading;
    const container::Reading& b = split.reading;
    if (a.verdict != b.verdict || whole.taken != split.taken ||
        std::strcmp(a.problem, b.problem) != 0 || !same(whole.metadata, split.metadata))
        std::abort();
    if (a.verdict == container::Verdict::TAKEN) {
        if (a.data_size != b.data_size || !same(a.format, b.format))
            std::abort();
        if (a.format.frame_bytes == 0)
            return 0;
        // A step from the file's first byte: any hold from 1/256 to 1.
        const std::uint64_t step = 256 * (std::uint64_t{data[0]} + 1);
        const std::uint64_t frame = a.format.frame_bytes;
        const container::Format& f = a.format;
        write_back(c, f, whole.metadata, 1000 * frame, false, step);
        write_back(c, f, whole.metadata, 1000 * frame, true, step);
        write_back(c, f, whole.metadata, (std::uint64_t{3} << 31) * frame, false, step);
        write_back(c, f, whole.metadata, (std::uint64_t{3} << 31) * frame, true, step);
        map_across(c, whole, step);
    }
    return 0;
}

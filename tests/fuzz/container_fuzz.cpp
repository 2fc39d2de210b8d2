// Fuzzes the container readers: the first byte picks the container and sets
// the size of the pieces, the rest is the file. Any bytes in any split: no
// crash, no read past what was given, and the same verdict, format and data
// size as all at once; a header taken, written anew, reads back.
#include "container.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Field by field: a copy of a struct need not copy its padding.
bool same(const container::Format& a, const container::Format& b)
{
    return a.coding == b.coding && a.channels == b.channels && a.bits == b.bits &&
           a.frame_bytes == b.frame_bytes && a.rate == b.rate &&
           std::memcmp(a.record_id, b.record_id, sizeof a.record_id) == 0 &&
           a.record_size == b.record_size && std::memcmp(a.record, b.record, a.record_size) == 0;
}

struct Outcome {
    container::Reading reading;
    std::size_t taken;
};

Outcome parse(const container::Container& c, const unsigned char* data, std::size_t size,
              std::size_t piece)
{
    Outcome o{container::begin_reading(c), 0};
    // As the tool does, the reader is fed at least once, even with nothing:
    // a container without a header takes none.
    do {
        const std::size_t n = size - o.taken < piece ? size - o.taken : piece;
        const std::size_t t = c.feed(o.reading, data + o.taken, n);
        if (t > n)
            std::abort();
        o.taken += t;
        if (t < n)
            break;
    } while (o.taken < size && o.reading.verdict == container::Verdict::NEED_MORE);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto all = container::containers();
    const container::Container& c = *all[data[0] % all.size()];
    const std::size_t piece = std::size_t{data[0]} / all.size() % 17 + 1;
    const Outcome whole = parse(c, data + 1, size - 1, size);
    const Outcome split = parse(c, data + 1, size - 1, piece);
    const container::Reading& a = whole.reading;
    const container::Reading& b = split.reading;
    if (a.verdict != b.verdict || whole.taken != split.taken ||
        std::strcmp(a.problem, b.problem) != 0)
        std::abort();
    if (a.verdict == container::Verdict::TAKEN) {
        if (a.data_size != b.data_size || !same(a.format, b.format))
            std::abort();
        unsigned char header[container::HEADER_MAX];
        const std::size_t n = c.write_header(a.format, a.format.rate, 1000, header);
        const Outcome again = parse(c, header, n, n);
        if (again.reading.verdict != container::Verdict::TAKEN ||
            (n > 0 && again.reading.data_size != 1000))
            std::abort();
    }
    return 0;
}

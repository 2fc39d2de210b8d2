// Fuzzes the WAV header reader: the first byte sets the size of the pieces,
// the rest is the file. Any bytes in any split: no crash, no read past what
// was given, and the same verdict, format and data size as all at once.
#include "wav.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Outcome {
    wav::Parser parser;
    std::size_t taken;
};

Outcome parse(const unsigned char* data, std::size_t size, std::size_t piece)
{
    Outcome o{{}, 0};
    while (o.taken < size && o.parser.verdict == wav::Verdict::NEED_MORE) {
        const std::size_t n = size - o.taken < piece ? size - o.taken : piece;
        const std::size_t t = wav::feed(o.parser, data + o.taken, n);
        if (t > n)
            std::abort();
        o.taken += t;
        if (t < n)
            break;
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = std::size_t{data[0]} % 17 + 1;
    const Outcome whole = parse(data + 1, size - 1, size);
    const Outcome split = parse(data + 1, size - 1, piece);
    const wav::Parser& a = whole.parser;
    const wav::Parser& b = split.parser;
    if (a.verdict != b.verdict || whole.taken != split.taken || a.refused_tag != b.refused_tag)
        std::abort();
    if (a.verdict == wav::Verdict::WAV) {
        if (a.data_size != b.data_size || a.format.rate != b.format.rate ||
            a.format.block_align != b.format.block_align ||
            a.format.fmt_size != b.format.fmt_size ||
            std::memcmp(a.format.fmt, b.format.fmt, a.format.fmt_size) != 0)
            std::abort();
        // A header it takes, written anew, reads back.
        unsigned char header[wav::HEADER_MAX];
        const std::size_t n = wav::write_header(a.format, a.format.rate, 1000, header);
        const Outcome again = parse(header, n, n);
        if (again.parser.verdict != wav::Verdict::WAV || again.parser.data_size != 1000)
            std::abort();
    }
    return 0;
}

// The RIFF/WAVE container: its header read chunk by chunk from the bytes
// that arrive, and written for a format and sizes. All numbers are
// little-endian.
#include "rooms.hpp"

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
static_assert(MAGIC_BYTES + CHUNK_HEADER_BYTES + FMT_MAX + CHUNK_HEADER_BYTES <= HEADER_MAX,
              "a written header fits HEADER_MAX");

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

enum Stage { RIFF_HEADER, CHUNK_HEADER, FMT_BODY, SKIPPING };

std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool is(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A chunk's four-letter name, without a terminating NUL.
void put_id(unsigned char* p, const char* id)
{
    std::memcpy(p, id, 4);
}

template <typename Size>
Size padded(Size n)
{
    return n + (n & 1);
}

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
    Coding coding = Coding::PCM;
    switch (tag) {
    case PCM:
        // Samples of 12 or 20 bits fill whole bytes of the frame (2 and 3).
        if (bits < 1 || bits > 64)
            return refuse(r, "its PCM samples are not of 1 to 64 bits");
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

// The chunk whose header r.part holds.
void take_chunk_header(Reading& r)
{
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
    if (is(r.part, "data")) {
        if (!r.have_format)
            return refuse(r, "it has no fmt chunk before its data");
        // A data size of 0 or 0xFFFFFFFF: to the end of the input (a stream).
        r.data_size = size == 0 || size == 0xFFFFFFFF ? UNKNOWN_SIZE : size;
        r.verdict = Verdict::TAKEN;
        return;
    }
    r.stage = SKIPPING;
    r.skip = padded(std::uint64_t{size});
}

bool may_begin(const unsigned char* data, std::size_t size)
{
    const std::size_t riff = size < 4 ? size : 4;
    if (std::memcmp(data, "RIFF", riff) != 0)
        return false;
    return size <= 8 || std::memcmp(data + 8, "WAVE", size - 8 < 4 ? size - 8 : 4) == 0;
}

std::size_t feed(Reading& r, const unsigned char* data, std::size_t size)
{
    std::size_t taken = 0;
    while (r.verdict == Verdict::NEED_MORE && taken < size) {
        if (r.stage == SKIPPING) {
            const std::size_t n =
                r.skip < size - taken ? static_cast<std::size_t>(r.skip) : size - taken;
            r.skip -= n;
            taken += n;
            if (r.skip == 0) {
                r.stage = CHUNK_HEADER;
                r.part_need = CHUNK_HEADER_BYTES;
            }
            continue;
        }
        const std::size_t want = r.part_need - r.part_have;
        const std::size_t n = want < size - taken ? want : size - taken;
        std::memcpy(r.part + r.part_have, data + taken, n);
        r.part_have += n;
        taken += n;
        if (r.part_have < r.part_need)
            break;
        r.part_have = 0;
        if (r.stage == RIFF_HEADER) {
            if (!is(r.part, "RIFF") || !is(r.part + 8, "WAVE"))
                refuse(r, "it is not a RIFF/WAVE file");
            r.stage = CHUNK_HEADER;
            r.part_need = CHUNK_HEADER_BYTES;
        } else if (r.stage == CHUNK_HEADER) {
            take_chunk_header(r);
        } else {
            take_format(r, r.kept_bytes);
            r.stage = CHUNK_HEADER;
            r.part_need = CHUNK_HEADER_BYTES;
        }
    }
    return taken;
}

// The fmt chunk to write for `f`: its own where it came from a WAV header,
// else a plain one, EXTENSIBLE beyond two channels or 16 bits.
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
    const bool extensible = f.channels > 2 || f.bits > 16;
    put16(fmt, extensible ? EXTENSIBLE : tag);
    put16(fmt + 2, f.channels);
    put16(fmt + 12, f.frame_bytes);
    put16(fmt + 14, f.bits);
    if (!extensible)
        return 16;
    put16(fmt + 16, 22);     // the size of what follows
    put16(fmt + 18, f.bits); // valid bits per sample
    put32(fmt + 20, 0);      // channel mask: none given
    put16(fmt + 24, tag);
    std::memcpy(fmt + 26, GUID_TAIL, sizeof GUID_TAIL);
    return 40;
}

std::size_t header_size(std::size_t fmt_size)
{
    return MAGIC_BYTES + CHUNK_HEADER_BYTES + padded(fmt_size) + CHUNK_HEADER_BYTES;
}

std::size_t write_header(const Format& f, std::uint32_t rate, std::uint64_t data_bytes,
                         unsigned char* out)
{
    unsigned char* fmt = out + 20;
    std::memset(fmt, 0, FMT_MAX + 1);
    const std::size_t fmt_size = fmt_chunk(f, fmt);
    const std::size_t size = header_size(fmt_size);
    const bool unknown = data_bytes == UNKNOWN_SIZE;
    put_id(out, "RIFF");
    put32(out + 4, unknown ? 0xFFFFFFFFU : size - 8 + padded(data_bytes));
    put_id(out + 8, "WAVE");
    put_id(out + 12, "fmt ");
    put32(out + 16, fmt_size);
    const std::uint64_t byte_rate = std::uint64_t{rate} * f.frame_bytes;
    put32(fmt + 4, rate);
    put32(fmt + 8, byte_rate > 0xFFFFFFFFU ? 0xFFFFFFFFU : byte_rate);
    unsigned char* data = fmt + padded(fmt_size);
    put_id(data, "data");
    put32(data + 4, unknown ? 0xFFFFFFFFU : data_bytes);
    return size;
}

std::uint64_t max_data(const Format& f)
{
    unsigned char fmt[FMT_MAX];
    // The RIFF size counts all but its own 8 bytes, and an odd data chunk's
    // pad byte too.
    return 0xFFFFFFFFU - (header_size(fmt_chunk(f, fmt)) - 8) - 1;
}

// An odd data chunk is followed by a pad byte, which its size leaves out.
std::size_t write_end(std::uint64_t data_bytes, unsigned char* out)
{
    out[0] = 0;
    return data_bytes & 1;
}

} // namespace

const Container WAV{"wav",
                    MAGIC_BYTES,
                    may_begin,
                    feed,
                    "its WAV header ends before its data",
                    write_header,
                    max_data,
                    "a WAV file holds at most 4 GiB of audio",
                    write_end};

} // namespace container

// The RIFF/WAVE header: read chunk by chunk from the bytes that arrive, and
// written for a format and sizes. All numbers are little-endian.
#include "wav.hpp"

#include <cstring>

namespace wav {

namespace {

// RIFF_HEADER must stay first: a new Parser starts with stage 0 and part_need at MAGIC_BYTES,
// which together mean this stage.
enum Stage { RIFF_HEADER, CHUNK_HEADER, FMT_BODY, SKIPPING };

constexpr std::size_t CHUNK_HEADER_BYTES = 8;

// The GUID of an EXTENSIBLE sub-format after its first two bytes, which
// hold the format tag.
constexpr unsigned char GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built byte by byte, so neither alignment nor the host's byte order matters: 0x44, 0xAC gives
// 0xAC44, or 44100.
std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// overflow an int.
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

// Only the low 32 bits are stored, so write_header caps the byte rate before calling, and data
// sizes must stay within max_data.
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
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(id[i]);
}

// The result has the argument's width, so 0xFFFFFFFF as 32 bits would wrap to 0. Chunk sizes to be
// skipped are therefore widened to 64 bits first.
template <typename Size>
Size padded(Size n)
{
    return n + (n & 1);
}

// Setting BAD also ends the loop in feed. The text is kept as a pointer, so it must outlive the
// parser, as a literal does.
void refuse(Parser& p, const char* problem, std::uint16_t tag = 0)
{
    p.verdict = Verdict::BAD;
    p.problem = problem;
    p.refused_tag = tag;
}

// Takes the fmt chunk's body from p.part.
void take_format(Parser& p, std::size_t size)
{
    // At least 16 bytes are here, since take_chunk_header refuses shorter chunks. p.format is
    // filled only after every test has passed.
    const unsigned char* f = p.part;
    std::uint16_t tag = u16(f);
    const std::uint16_t channels = u16(f + 2);
    const std::uint32_t rate = u32(f + 4);
    const std::uint16_t block_align = u16(f + 12);
    const std::uint16_t bits = u16(f + 14);
    if (tag == EXTENSIBLE) {
        // 40 is the 16 basic bytes, 2 for the extension's size and the 22 of the extension itself.
        if (size < 40 || u16(f + 16) < 22)
            return refuse(p, "its EXTENSIBLE fmt chunk is too short");
        if (std::memcmp(f + 26, GUID_TAIL, sizeof GUID_TAIL) != 0)
            return refuse(p, "its EXTENSIBLE sub-format is not a known one");
        // From here on the sub-format stands in for the tag, so both kinds of header go through
        // the same tests.
        tag = u16(f + 24);
    }
    const bool whole_bytes = bits % 8 == 0;
    switch (tag) {
    case PCM:
        // 24 bits pass, while 12 or 20 are refused.
        if (bits < 8 || bits > 64 || !whole_bytes)
            return refuse(p, "its PCM samples are not of 8 to 64 whole bytes' bits");
        break;
    case IEEE_FLOAT:
        if (bits != 32 && bits != 64)
            return refuse(p, "its float samples are not of 32 or 64 bits");
        break;
    case ALAW:
    case MULAW:
        if (bits != 8)
            return refuse(p, "its A-law or mu-law samples are not of 8 bits");
        break;
    default:
        return refuse(p, "its format is compressed or unknown", tag);
    }
    if (channels == 0)
        return refuse(p, "it has no channels");
    if (rate == 0 || rate > 0x7FFFFFFF)
        return refuse(p, "its rate is out of range");
    // The product is taken in 32 bits: 16-bit stereo gives 4, and 65535 channels of 64 bits give
    // 524280, which no 16-bit field can match.
    if (block_align != static_cast<std::uint32_t>(channels) * bits / 8)
        return refuse(p, "its block align does not match its channels and bits");
    Format& out = p.format;
    out.tag = tag;
    out.channels = channels;
    out.rate = rate;
    out.block_align = block_align;
    out.bits = bits;
    // The size without padding is kept, and it fits both the cast and the copy because it is at
    // most FMT_MAX.
    out.fmt_size = static_cast<std::uint16_t>(size);
    std::memcpy(out.fmt, f, size);
    p.have_format = true;
}

// The chunk whose header p.part holds.
void take_chunk_header(Parser& p)
{
    const std::uint32_t size = u32(p.part + 4);
    if (is(p.part, "fmt ")) {
        if (p.have_format)
            return refuse(p, "it has two fmt chunks");
        if (size < 16)
            return refuse(p, "its fmt chunk is too short");
        if (size > FMT_MAX)
            return refuse(p, "its fmt chunk is too long");
        p.stage = FMT_BODY;
        p.fmt_bytes = size;
        // The pad byte is gathered with the body, so a size of 17 waits for 18 bytes and the next
        // header starts in the right place.
        p.part_need = padded(size);
        return;
    }
    if (is(p.part, "data")) {
        if (!p.have_format)
            return refuse(p, "it has no fmt chunk before its data");
        p.data_size = size == 0 || size == 0xFFFFFFFF ? UNKNOWN_SIZE : size;
        // This stops feed just after the data chunk's 8-byte header, so the next byte is the first
        // of the audio.
        p.verdict = Verdict::WAV;
        return;
    }
    p.stage = SKIPPING;
    p.skip = padded(std::uint64_t{size});
}

} // namespace

bool may_be_wav(const unsigned char* data, std::size_t size)
{
    // Only the bytes present are compared, so an empty input can still be a WAV file and 10 bytes
    // are checked as far as "WA". The size in bytes 4 to 7 is not looked at.
    const std::size_t riff = size < 4 ? size : 4;
    if (std::memcmp(data, "RIFF", riff) != 0)
        return false;
    return size <= 8 || std::memcmp(data + 8, "WAVE", size - 8 < 4 ? size - 8 : 4) == 0;
}

// All progress is kept in the parser, so a header may be cut anywhere between calls, even inside a
// number.
std::size_t feed(Parser& p, const unsigned char* data, std::size_t size)
{
    std::size_t taken = 0;
    while (p.verdict == Verdict::NEED_MORE && taken < size) {
        if (p.stage == SKIPPING) {
            // The comparison is made in 64 bits and only the smaller value is narrowed, so a large
            // skip is not cut short where size_t has 32 bits.
            const std::size_t n =
                p.skip < size - taken ? static_cast<std::size_t>(p.skip) : size - taken;
            p.skip -= n;
            taken += n;
            // A chunk of size 0 arrives here with nothing to skip, takes no bytes and goes
            // straight on to the next header.
            if (p.skip == 0) {
                p.stage = CHUNK_HEADER;
                p.part_need = CHUNK_HEADER_BYTES;
            }
            continue;
        }
        const std::size_t want = p.part_need - p.part_have;
        const std::size_t n = want < size - taken ? want : size - taken;
        std::memcpy(p.part + p.part_have, data + taken, n);
        p.part_have += n;
        taken += n;
        // The input ran out first. part_have remembers what was gathered, and the next call goes
        // on from there.
        if (p.part_have < p.part_need)
            break;
        // Reset before the part is handled, as the handlers set only part_need. The bytes in
        // p.part stay readable until the next pass overwrites them.
        p.part_have = 0;
        if (p.stage == RIFF_HEADER) {
            if (!is(p.part, "RIFF") || !is(p.part + 8, "WAVE"))
                refuse(p, "it is not a RIFF/WAVE file");
            p.stage = CHUNK_HEADER;
            p.part_need = CHUNK_HEADER_BYTES;
        } else if (p.stage == CHUNK_HEADER) {
            take_chunk_header(p);
        } else {
            take_format(p, p.fmt_bytes);
            p.stage = CHUNK_HEADER;
            p.part_need = CHUNK_HEADER_BYTES;
        }
    }
    return taken;
}

// A 16-byte fmt chunk gives 44 and a 40-byte one 68.
std::size_t header_size(const Format& f)
{
    return MAGIC_BYTES + CHUNK_HEADER_BYTES + padded(f.fmt_size) + CHUNK_HEADER_BYTES;
}

// With a 16-byte fmt chunk this is 4294967295 - 36 - 1 = 4294967258, which is even, so padding
// can't push the RIFF size past 32 bits.
std::uint64_t max_data(const Format& f)
{
    // The RIFF size counts all but its own 8 bytes, and an odd data chunk's
    // pad byte too.
    return 0xFFFFFFFFU - (header_size(f) - 8) - 1;
}

std::size_t write_header(const Format& f, std::uint32_t rate, std::uint64_t data_bytes,
                         unsigned char* out)
{
    const std::size_t fmt_bytes = padded(f.fmt_size);
    const bool unknown = data_bytes == UNKNOWN_SIZE;
    put_id(out, "RIFF");
    // With a 16-byte fmt chunk and 5 bytes of audio this is 36 + 6 = 42, while the data chunk
    // itself says 5. The pad byte is counted here but not written by this function.
    put32(out + 4, unknown ? 0xFFFFFFFFU : header_size(f) - 8 + padded(data_bytes));
    put_id(out + 8, "WAVE");
    put_id(out + 12, "fmt ");
    put32(out + 16, f.fmt_size);
    unsigned char* fmt = out + 20;
    // Clearing first gives an odd-sized fmt chunk a zero pad byte.
    std::memset(fmt, 0, fmt_bytes);
    std::memcpy(fmt, f.fmt, f.fmt_size);
    const std::uint64_t byte_rate = std::uint64_t{rate} * f.block_align;
    // The rate and byte rate replace those in the copied chunk, and all its other fields stay as
    // they were.
    put32(fmt + 4, rate);
    put32(fmt + 8, byte_rate > 0xFFFFFFFFU ? 0xFFFFFFFFU : byte_rate);
    unsigned char* data = fmt + fmt_bytes;
    put_id(data, "data");
    put32(data + 4, unknown ? 0xFFFFFFFFU : data_bytes);
    return header_size(f);
}

// The fields and the raw fmt bytes describe the same format and must be changed together, since
// write_header copies the bytes but takes the block align from the field.
Format pcm_format(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate)
{
    Format f{};
    f.tag = PCM;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    f.block_align = static_cast<std::uint16_t>(channels * bits / 8);
    // Stereo at 16 bits gets the 16-byte chunk, while 24-bit mono or six channels get the 40-byte
    // one. f.tag is PCM either way, and only the raw bytes say EXTENSIBLE.
    const bool extensible = channels > 2 || bits > 16;
    f.fmt_size = extensible ? 40 : 16;
    put16(f.fmt, extensible ? EXTENSIBLE : PCM);
    put16(f.fmt + 2, channels);
    put32(f.fmt + 4, rate);
    put32(f.fmt + 8, std::uint64_t{rate} * f.block_align);
    put16(f.fmt + 12, f.block_align);
    put16(f.fmt + 14, bits);
    if (extensible) {
        put16(f.fmt + 16, 22);   // the size of what follows
        put16(f.fmt + 18, bits); // valid bits per sample
        put32(f.fmt + 20, 0);    // channel mask: none given
        put16(f.fmt + 24, PCM);
        std::memcpy(f.fmt + 26, GUID_TAIL, sizeof GUID_TAIL);
    }
    return f;
}

} // namespace wav

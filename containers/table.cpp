// The table of containers, how an input's first bytes pick one or name one
// the tool does not read, and what every container shares: formats, the
// move of positions, the chunks kept.
#include "rooms.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace container {

namespace {

const Container* const TABLE[] = {&RAW, &WAV, &AIFF, &AIFC, &SVX};

// Audio in a container the tool does not read, told by its first bytes: a
// magic at the start and, where the kind needs it, another further on.
struct Foreign {
    const char* magic;
    std::size_t magic_bytes;
    std::size_t tail_at;
    const char* tail;
    std::size_t tail_bytes;
    const char* what;
};

#define DECODE_FIRST ", which pointup does not read: decode it first (ffmpeg -i FILE -f wav -)"
const Foreign FOREIGN[] = {
    {"RIFX", 4, 8, "WAVE", 4, "it is big-endian WAV (RIFX)" DECODE_FIRST},
    {"riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16, 0, "", 0,
     "it is Wave64" DECODE_FIRST},
    {"caff", 4, 0, "", 0, "it is CAF" DECODE_FIRST},
    {".snd", 4, 0, "", 0, "it is Sun/NeXT audio (.snd)" DECODE_FIRST},
    {"fLaC", 4, 0, "", 0, "it is FLAC" DECODE_FIRST},
    {"OggS", 4, 0, "", 0, "it is Ogg" DECODE_FIRST},
    {"ID3", 3, 0, "", 0, "it is MP3 (ID3-tagged)" DECODE_FIRST},
    // What no room above took of the families it reads: other kinds of
    // FORM, and RIFF forms other than WAVE.
    {"FORM", 4, 8, "16SV", 4, "it is 16-bit 8SVX (FORM 16SV)" DECODE_FIRST},
    {"FORM", 4, 8, "", 0,
     "it is an IFF FORM of a kind other than AIFF, AIFC and 8SVX" DECODE_FIRST},
    {"RIFF", 4, 8, "", 0, "it is a RIFF form other than WAVE" DECODE_FIRST},
    {"RF64", 4, 8, "", 0, "it is a RIFF form other than WAVE" DECODE_FIRST},
    {"BW64", 4, 8, "", 0, "it is a RIFF form other than WAVE" DECODE_FIRST},
};
#undef DECODE_FIRST

constexpr const char* CODING_NAMES[] = {"signed", "unsigned", "float", "alaw", "ulaw"};

// Whether the first `size` bytes agree with the `n` bytes of `want` at `at`.
bool agrees(const unsigned char* data, std::size_t size, std::size_t at, const char* want,
            std::size_t n)
{
    if (size <= at)
        return true;
    const std::size_t have = size - at < n ? size - at : n;
    return std::memcmp(data + at, want, have) == 0;
}

} // namespace

std::span<const Container* const> containers()
{
    return TABLE;
}

const Container& raw()
{
    return RAW;
}

const Container* named(const char* name)
{
    for (const Container* c : TABLE)
        if (std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

Told told_by(const unsigned char* data, std::size_t size)
{
    bool undecided = false;
    for (const Container* c : TABLE) {
        if (c->may_begin == nullptr || !c->may_begin(data, size))
            continue;
        if (size >= c->magic_bytes)
            return {c, nullptr};
        undecided = true;
    }
    // A room that may yet take the input goes first: a FORM is not told
    // from an AIFF before its kind has come.
    for (const Foreign& f : FOREIGN) {
        if (!agrees(data, size, 0, f.magic, f.magic_bytes) ||
            !agrees(data, size, f.tail_at, f.tail, f.tail_bytes))
            continue;
        if (!undecided && size >= f.magic_bytes && size >= f.tail_at + f.tail_bytes)
            return {nullptr, f.what};
        undecided = true;
    }
    return {undecided ? nullptr : &RAW, nullptr};
}

Turn turn_between(const Format& from, const Format& to)
{
    const std::size_t bytes = from.frame_bytes / from.channels;
    const bool numbers = from.coding == Coding::SIGNED || from.coding == Coding::UNSIGNED ||
                         from.coding == Coding::FLOAT;
    const bool eight = from.bits <= 8 && from.coding != Coding::FLOAT;
    return {numbers && bytes > 1 && from.big_endian != to.big_endian ? bytes : 0,
            eight && from.coding != to.coding &&
                (from.coding == Coding::SIGNED || from.coding == Coding::UNSIGNED)};
}

namespace {

// Reverses the bytes of each sample of U's width, a word at a time, which
// compilers turn into vector shuffles.
template <typename U, U (*SWAP)(U)>
void reverse_words(unsigned char* p, std::size_t size)
{
    for (std::size_t at = 0; at + sizeof(U) <= size; at += sizeof(U)) {
        U v = 0;
        std::memcpy(&v, p + at, sizeof v);
        v = SWAP(v);
        std::memcpy(p + at, &v, sizeof v);
    }
}

std::uint16_t swap16(std::uint16_t v)
{
    return __builtin_bswap16(v);
}

std::uint32_t swap32(std::uint32_t v)
{
    return __builtin_bswap32(v);
}

std::uint64_t swap64(std::uint64_t v)
{
    return __builtin_bswap64(v);
}

} // namespace

void apply(const Turn& t, unsigned char* p, std::size_t size)
{
    switch (t.reverse) {
    case 0:
    case 1:
        break;
    case 2:
        reverse_words<std::uint16_t, swap16>(p, size);
        break;
    case 4:
        reverse_words<std::uint32_t, swap32>(p, size);
        break;
    case 8:
        reverse_words<std::uint64_t, swap64>(p, size);
        break;
    default:
        for (std::size_t at = 0; at + t.reverse <= size; at += t.reverse)
            std::reverse(p + at, p + at + t.reverse);
        break;
    }
    if (t.flip)
        for (std::size_t at = 0; at < size; ++at)
            p[at] ^= 0x80;
}

Reading begin_reading(const Container& c, Metadata* m)
{
    Reading r;
    r.part_need = c.magic_bytes;
    r.metadata = m;
    return r;
}

void resume_after_data(Reading& r, std::uint64_t audio_read)
{
    r.skip = r.skip > audio_read ? r.skip - audio_read : 0;
    r.after_data = true;
    if (r.verdict == Verdict::TAKEN)
        r.verdict = Verdict::NEED_MORE;
}

std::size_t chunk_bytes(const Metadata* m, bool after_data)
{
    std::size_t n = 0;
    for (std::size_t i = 0; m != nullptr && i < m->count; ++i)
        if (m->chunks[i].after_data == after_data)
            n += m->chunks[i].bytes;
    return n;
}

bool chunk_follows(const Container& c, const unsigned char* p, std::size_t size, std::uint64_t room)
{
    constexpr std::size_t HEADER = 8;
    if (size < HEADER || room < HEADER || c.family == nullptr || !is_chunk_id(p))
        return false;
    // RIFF's sizes are little-endian, the IFF families' big-endian.
    const bool little = std::strcmp(c.family, "riff") == 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bytes = bytes << 8 | p[little ? 7 - i : 4 + i];
    return bytes <= room - HEADER;
}

std::uint64_t first_holding(const Move& m, std::uint64_t k)
{
    // The least i with i * num >= k * den; k < 2^33 and den < 2^31 where
    // it is asked (32-bit positions), so k * den fits.
    const std::uint64_t scaled = k * m.den;
    return scaled / m.num + (scaled % m.num != 0 ? 1 : 0);
}

std::uint64_t at_new_rate(const Move& m, std::uint64_t t)
{
    // In two parts, so that t * to cannot overflow where the result fits.
    const std::uint64_t whole = t / m.from;
    const std::uint64_t rest = t % m.from;
    if (whole > UINT64_MAX / m.to)
        return UINT64_MAX;
    return whole * m.to + rest * m.to / m.from;
}

const char* coding_name(Coding c)
{
    return CODING_NAMES[static_cast<std::size_t>(c)];
}

bool coding_named(const char* name, Coding& c)
{
    for (std::size_t i = 0; i < std::size(CODING_NAMES); ++i) {
        if (std::strcmp(CODING_NAMES[i], name) == 0) {
            c = static_cast<Coding>(i);
            return true;
        }
    }
    return false;
}

Format raw_format(std::uint16_t channels, std::uint16_t bits, Coding coding, std::uint32_t rate)
{
    Format f{};
    f.coding = coding;
    f.channels = channels;
    f.bits = bits;
    f.frame_bytes = static_cast<std::uint16_t>(channels * bits / 8);
    f.rate = rate;
    return f;
}

} // namespace container

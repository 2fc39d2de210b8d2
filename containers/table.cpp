// The table of containers, how an input's first bytes pick one or name one
// the tool does not read, and what every container shares: codings,
// formats, readings begun and resumed, the chunks kept.
#include "rooms.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace container {

namespace {

const Container* const TABLE[] = {&RAW, &WAV, &AIFF, &AIFC, &SVX, &RIFX, &W64, &CAF, &AU,
#ifdef POINTUP_FLAC
                                  &FLAC
#endif
};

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

Reading begin_reading(const Container& /*c*/, Metadata* m)
{
    Reading r;
    r.metadata = m;
    return r;
}

void resume_after_data(Reading& r, std::uint64_t audio_read)
{
    r.left = r.left > audio_read ? r.left - audio_read : 0;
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
    return c.chunk_follows != nullptr && c.chunk_follows(p, size, room);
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

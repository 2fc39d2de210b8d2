// The WAV container over memory: headers read in any split, the formats
// taken and those refused, and headers written that read back.
#include "model.hpp"
#include "wav.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Appends the low `bytes` bytes of `v`, least significant first, and drops the rest: put(b, 8000,
// 2) adds 0x40, 0x1F. `bytes` may be at most 8, since shifting a 64-bit value by 64 or more is
// undefined.
void put(Bytes& b, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// `id` must have at least four characters, as exactly four are copied. A `declared` size changes
// only the size field, never the bytes that follow.
void chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t declared = 0)
{
    b.insert(b.end(), id, id + 4);
    put(b, declared != 0 ? declared : body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    // The pad follows the body's real length and stays out of the size field: a body of 7 bytes
    // declares 7 and takes 8.
    if (body.size() % 2 != 0)
        b.push_back(0); // the pad byte
}

// The body is 16 bytes, or 40 for EXTENSIBLE. Nothing is checked, so the tests can build formats
// that must be refused.
Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
               std::uint16_t sub = 0, bool known_guid = true)
{
    Bytes f;
    // Whole bytes per frame, rounded down: 6 channels of 24 bits give 18, 12-bit mono gives 1 and
    // 4-bit mono gives 0.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    put(f, tag, 2);
    put(f, channels, 2);
    put(f, rate, 4);
    put(f, std::uint64_t{rate} * align, 4);
    put(f, align, 2);
    put(f, bits, 2);
    if (tag == wav::EXTENSIBLE) {
        // The bytes still to come in the extension: 2 of valid bits, 4 of mask and 16 of GUID.
        put(f, 22, 2);
        put(f, bits, 2);
        put(f, 0x3F, 4); // a channel mask
        // The sub-format tag is the first two bytes of the GUID, and `tail` the other fourteen.
        put(f, sub, 2);
        const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + 14);
        // One bit of the last byte differs, so a parser has to compare the GUID to its end to
        // notice.
        if (!known_guid)
            f.back() ^= 1;
    }
    return f;
}

// A WAV file: RIFF header, the chunks given, then the data chunk's header
// declaring `data_size`, then `audio`.
Bytes wav_file(const std::vector<std::pair<const char*, Bytes>>& chunks, std::uint32_t data_size,
               const Bytes& audio = {})
{
    Bytes b{'R', 'I', 'F', 'F'};
    put(b, 0xFFFFFFFF, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    for (const auto& [id, body] : chunks)
        chunk(b, id, body);
    // Written without chunk(), which would turn a size of 0 into the body's length and pad odd
    // audio; here the declared size may disagree with `audio`.
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, data_size, 4);
    b.insert(b.end(), audio.begin(), audio.end());
    return b;
}

// Feeds `bytes` in pieces of `piece` (all at once for 0); the parser and the
// bytes it took.
std::pair<wav::Parser, std::size_t> parse(const Bytes& bytes, std::size_t piece = 0)
{
    wav::Parser p;
    std::size_t at = 0;
    // Stops at a verdict or at the end of the bytes, so a header cut short comes back as
    // NEED_MORE.
    while (at < bytes.size() && p.verdict == wav::Verdict::NEED_MORE) {
        const std::size_t n = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
        const std::size_t taken = wav::feed(p, bytes.data() + at, n);
        at += taken;
        // Taking less than it was given means the parser is done with the input. Going on could
        // offer it the same bytes forever.
        if (taken < n)
            break;
    }
    return {p, at};
}

TEST(WavHeader, FormatsTakenInAnySplit)
{
    // 15 bytes, so the chunk gets a pad byte, and a parser that forgets it looks for fmt one byte
    // early.
    const Bytes list{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
    // `tag` is the encoding expected after EXTENSIBLE is resolved to its sub-format. A declared
    // data size of 0 or 0xFFFFFFFF is expected back as UNKNOWN_SIZE.
    const struct Case {
        const char* what;
        Bytes file;
        std::uint16_t tag, channels, bits, align;
        std::uint64_t data_size;
    } cases[] = {
        {"8-bit mono", wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 100), 1, 1, 8, 1, 100},
        {"16-bit stereo, LIST of odd size before and JUNK after fmt",
         wav_file({{"LIST", list}, {"fmt ", fmt_body(1, 2, 44100, 16)}, {"JUNK", Bytes(7, 0)}}, 4),
         1, 2, 16, 4, 4},
        {"24-bit 6-channel EXTENSIBLE",
         wav_file({{"fmt ", fmt_body(wav::EXTENSIBLE, 6, 48000, 24, 1)}}, 0xFFFFFFFF), 1, 6, 24, 18,
         wav::UNKNOWN_SIZE},
        {"32-bit float with fact",
         wav_file({{"fmt ", fmt_body(3, 1, 8000, 32)}, {"fact", Bytes(4)}}, 0), 3, 1, 32, 4,
         wav::UNKNOWN_SIZE},
        {"64-bit float EXTENSIBLE",
         wav_file({{"fmt ", fmt_body(wav::EXTENSIBLE, 2, 8000, 64, 3)}}, 32), 3, 2, 64, 16, 32},
        {"mu-law", wav_file({{"fmt ", fmt_body(7, 1, 8000, 8)}}, 3), 7, 1, 8, 1, 3},
        {"A-law", wav_file({{"fmt ", fmt_body(6, 2, 8000, 8)}}, 2), 6, 2, 8, 2, 2},
        {"64-bit PCM", wav_file({{"fmt ", fmt_body(1, 1, 8000, 64)}}, 8), 1, 1, 64, 8, 8},
    };
    for (const Case& c : cases) {
        // Audio after the header shows whether the parser stops in time.
        const Bytes audio{1, 2, 3};
        Bytes file = c.file;
        file.insert(file.end(), audio.begin(), audio.end());
        // Pieces of 1 break the header between any two bytes, while 5 and 13 cut fields and chunk
        // headers at shifting places.
        for (const std::size_t piece :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{13}}) {
            const auto [p, taken] = parse(file, piece);
            ASSERT_EQ(p.verdict, wav::Verdict::WAV) << c.what << ", pieces of " << piece << ": "
                                                    << (p.problem != nullptr ? p.problem : "");
            // `c.file` ends with the data chunk's header, so its size is where the audio starts;
            // not one byte of audio may be taken, however the input is split.
            EXPECT_EQ(taken, c.file.size()) << c.what << ", pieces of " << piece;
            EXPECT_EQ(p.format.tag, c.tag) << c.what;
            EXPECT_EQ(p.format.channels, c.channels) << c.what;
            EXPECT_EQ(p.format.bits, c.bits) << c.what;
            EXPECT_EQ(p.format.block_align, c.align) << c.what;
            EXPECT_EQ(p.data_size, c.data_size) << c.what;
        }
    }
}

TEST(WavHeader, RefusedWithTheReason)
{
    Bytes not_riff = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 4);
    not_riff[0] = 'X';
    // Two channels of 16 bits need a block align of 4; byte 12 of the body is its low byte, and 3
    // contradicts the other fields.
    Bytes bad_align = fmt_body(1, 2, 8000, 16);
    bad_align[12] = 3;
    const struct Case {
        const char* what;
        Bytes file;
        // The encoding tag that caused the refusal, or 0 where something else did. The 4-bit cases
        // also have a block align of 0, yet must be refused with their tag.
        std::uint16_t refused_tag;
    } cases[] = {
        {"IMA ADPCM", wav_file({{"fmt ", fmt_body(0x11, 1, 8000, 4)}}, 4), 0x11},
        {"MS ADPCM", wav_file({{"fmt ", fmt_body(2, 1, 8000, 4)}}, 4), 2},
        {"EXTENSIBLE of another GUID",
         wav_file({{"fmt ", fmt_body(wav::EXTENSIBLE, 2, 8000, 16, 1, false)}}, 4), 0},
        {"EXTENSIBLE of ADPCM", wav_file({{"fmt ", fmt_body(wav::EXTENSIBLE, 2, 8000, 16, 2)}}, 4),
         2},
        {"no fmt before data", wav_file({{"LIST", Bytes(4)}}, 4), 0},
        {"fmt too short", wav_file({{"fmt ", Bytes(14)}}, 4), 0},
        {"block align off", wav_file({{"fmt ", bad_align}}, 4), 0},
        {"12-bit PCM", wav_file({{"fmt ", fmt_body(1, 1, 8000, 12)}}, 4), 0},
        {"no channels", wav_file({{"fmt ", fmt_body(1, 0, 8000, 8)}}, 4), 0},
        {"rate 0", wav_file({{"fmt ", fmt_body(1, 1, 0, 8)}}, 4), 0},
        {"two fmt chunks",
         wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}, {"fmt ", fmt_body(1, 1, 8000, 8)}}, 4), 0},
        {"not RIFF", not_riff, 0},
    };
    for (const Case& c : cases)
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const auto [p, taken] = parse(c.file, piece);
            EXPECT_EQ(p.verdict, wav::Verdict::BAD) << c.what << ", pieces of " << piece;
            EXPECT_NE(p.problem, nullptr) << c.what;
            EXPECT_EQ(p.refused_tag, c.refused_tag) << c.what;
        }
}

TEST(WavHeader, AChunkOfFourGigabytesIsSkippedWhole)
{
    // Declared 0xFFFFFFFF bytes, odd: 2^32 bytes with its pad. What follows
    // here lies inside it, so the header is not whole yet.
    Bytes file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K'};
    put(file, 0xFFFFFFFF, 4);
    const Bytes rest = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 4);
    // Leaves out the 12 bytes of RIFF header and appends the fmt chunk and the data header, 32
    // bytes in all.
    file.insert(file.end(), rest.begin() + 12, rest.end());
    const auto [p, taken] = parse(file);
    EXPECT_EQ(p.verdict, wav::Verdict::NEED_MORE);
    EXPECT_EQ(taken, file.size());
    // The JUNK body starts at byte 20 and 32 of its bytes are here, so 2^32 - 32 remain. In 32
    // bits the padded size would wrap to 0, and the fmt chunk inside would be parsed as a real
    // one.
    EXPECT_EQ(p.skip, (std::uint64_t{1} << 32) - (file.size() - 20));
}

TEST(WavHeader, WrittenHeadersReadBackWithTheNewRateAndSizes)
{
    // None of these has the rate of 96000 given to write_header, so a header that kept the
    // format's own rate would fail.
    const wav::Format formats[] = {wav::pcm_format(1, 8, 8000), wav::pcm_format(2, 16, 22050),
                                   wav::pcm_format(6, 24, 48000), wav::pcm_format(1, 64, 1)};
    for (const wav::Format& f : formats)
        for (const std::uint64_t size :
             {std::uint64_t{3}, std::uint64_t{4000}, wav::UNKNOWN_SIZE}) {
            unsigned char header[wav::HEADER_MAX];
            const std::size_t n = wav::write_header(f, 96000, size, header);
            ASSERT_EQ(n, wav::header_size(f));
            // Only the header is parsed, with no audio behind it: it has to reach the WAV verdict
            // with its own last byte.
            const auto [p, taken] = parse(Bytes(header, header + n));
            ASSERT_EQ(p.verdict, wav::Verdict::WAV) << f.channels << " " << f.bits;
            EXPECT_EQ(taken, n);
            EXPECT_EQ(p.format.rate, 96000U);
            EXPECT_EQ(p.format.channels, f.channels);
            EXPECT_EQ(p.format.bits, f.bits);
            EXPECT_EQ(p.data_size, size);
            // The RIFF size counts the rest of the file, an odd chunk's pad too.
            const auto byte = [&header](int i) { return static_cast<std::uint32_t>(header[i]); };
            const std::uint32_t riff = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
            // For a size of 3 this is n - 8 + 3 + 1. It is not used for UNKNOWN_SIZE, where the
            // field holds 0xFFFFFFFF.
            const std::uint64_t rest = n - 8 + size + size % 2;
            EXPECT_EQ(riff, size == wav::UNKNOWN_SIZE ? 0xFFFFFFFFU : rest);
            // The byte rate is the new rate's.
            EXPECT_EQ(byte(28) | byte(29) << 8 | byte(30) << 16 | byte(31) << 24,
                      96000U * f.block_align);
        }
}

TEST(WavHeader, MagicIsToldFromItsFirstBytes)
{
    // The length is given because the size field contains zero bytes, at the first of which the
    // string would otherwise end.
    const std::string riff("RIFF\x10\x00\x00\x00WAVE", 12);
    // Starts at 0: with no bytes yet, a WAV is still possible.
    for (std::size_t n = 0; n <= riff.size(); ++n)
        EXPECT_TRUE(wav::may_be_wav(reinterpret_cast<const unsigned char*>(riff.data()), n)) << n;
    // These differ at the fourth byte, at the twelfth and at the very first. The lone zero byte is
    // built by count, since an empty string would pass as a possible WAV.
    for (const std::string& other :
         {std::string("RIFX"), riff.substr(0, 11) + "X", std::string(1, '\0')})
        EXPECT_FALSE(
            wav::may_be_wav(reinterpret_cast<const unsigned char*>(other.data()), other.size()))
            << other;
}

} // namespace

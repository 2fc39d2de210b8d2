// The containers over memory: how the first bytes pick one, WAV headers
// read in any split, the formats taken and those refused, and headers
// written that read back.
#include "container.hpp"
#include "model.hpp"
#include "wav_bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using container::Coding;
using container::Verdict;

// The tests for the first bytes compare against the address of this object, so a lookup by name
// must hand out the same container on each call.
const container::Container& wav()
{
    return *container::named("wav");
}

// Feeds `bytes` in pieces of `piece` (all at once for 0); the parser and the
// bytes it took.
std::pair<container::Reading, std::size_t> parse(const Bytes& bytes, std::size_t piece = 0)
{
    // No metadata is handed over here, so these tests look only at the verdict, the format and the
    // data size. The chunk test further down passes a Metadata.
    container::Reading p = container::begin_reading(wav());
    std::size_t at = 0;
    // Feeding ends once the verdict is settled either way, so later pieces are not offered to a
    // parser that has finished.
    while (at < bytes.size() && p.verdict == Verdict::NEED_MORE) {
        // The last piece is cut to what is left: 47 bytes in pieces of 13 go in as 13, 13, 13 and
        // 8.
        const std::size_t n = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
        const std::size_t taken = wav().feed(p, bytes.data() + at, n);
        at += taken;
        // A short take means the parser wants nothing past that point. Without the break, a parser
        // that took 0 bytes and still asked for more would keep this loop running for good.
        if (taken < n)
            break;
    }
    // The count covers only what the parser accepted, so on a taken file it is also the offset of
    // the first audio byte.
    return {p, at};
}

// A fmt body whose samples take `bytes` bytes each, as 12- and 20-bit PCM
// stored in 2 and 3 do.
Bytes stored_in(Bytes fmt, std::uint16_t bytes)
{
    // Channels lie at bytes 2 and 3 of the fmt body and the rate from byte 4, low byte first. The
    // body must be at least 14 bytes long for the copies below.
    const auto channels = static_cast<std::uint16_t>(fmt[2] | fmt[3] << 8);
    // Three bytes of the rate are read, enough for the 8000 used here; a rate of 2^24 or more
    // would lose its top byte.
    const auto rate = static_cast<std::uint32_t>(fmt[4] | fmt[5] << 8 | fmt[6] << 16);
    // The tag, channels and rate are kept, the byte rate and block align are replaced, and the bit
    // count from byte 14 on is copied unchanged. For 12-bit stereo at 8000 Hz in 2 bytes the new
    // fields are 32000 and 4, while the bits still say 12.
    Bytes f(fmt.begin(), fmt.begin() + 8);
    put(f, std::uint64_t{rate} * channels * bytes, 4);
    put(f, std::uint64_t{channels} * bytes, 2);
    f.insert(f.end(), fmt.begin() + 14, fmt.end());
    return f;
}

// Every header is parsed whole and in three piece sizes, and has to give the same result each
// time. A parser that lost its place when a chunk header or a field was cut in two would fail
// here.
TEST(WavHeader, FormatsTakenInAnySplit)
{
    // The body is 15 bytes, so by the RIFF rule a pad byte follows that its size does not count.
    // The fmt chunk after it is found only if that byte is stepped over too.
    const Bytes list{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
    const struct Case {
        const char* what;
        Bytes file;
        Coding coding;
        // The frame size comes from the bytes a sample is stored in, not from its bits: 12-bit
        // stereo in 2 bytes gives 4, and 20-bit mono in 3 bytes gives 3.
        std::uint16_t channels, bits, frame_bytes;
        // Declared sizes of 0xFFFFFFFF and of 0 are both expected as UNKNOWN_SIZE in these cases;
        // other sizes come back as declared.
        std::uint64_t data_size;
    } cases[] = {
        {"8-bit mono", wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 100), Coding::UNSIGNED, 1, 8,
         1, 100},
        {"16-bit stereo, LIST of odd size before and JUNK after fmt",
         wav_file({{"LIST", list}, {"fmt ", fmt_body(1, 2, 44100, 16)}, {"JUNK", Bytes(7, 0)}}, 4),
         Coding::SIGNED, 2, 16, 4, 4},
        {"24-bit 6-channel EXTENSIBLE",
         wav_file({{"fmt ", fmt_body(EXTENSIBLE, 6, 48000, 24, 1)}}, 0xFFFFFFFF), Coding::SIGNED, 6,
         24, 18, container::UNKNOWN_SIZE},
        {"32-bit float with fact",
         wav_file({{"fmt ", fmt_body(3, 1, 8000, 32)}, {"fact", Bytes(4)}}, 0), Coding::FLOAT, 1,
         32, 4, container::UNKNOWN_SIZE},
        {"64-bit float EXTENSIBLE", wav_file({{"fmt ", fmt_body(EXTENSIBLE, 2, 8000, 64, 3)}}, 32),
         Coding::FLOAT, 2, 64, 16, 32},
        {"mu-law", wav_file({{"fmt ", fmt_body(7, 1, 8000, 8)}}, 3), Coding::MULAW, 1, 8, 1, 3},
        {"A-law", wav_file({{"fmt ", fmt_body(6, 2, 8000, 8)}}, 2), Coding::ALAW, 2, 8, 2, 2},
        {"64-bit PCM", wav_file({{"fmt ", fmt_body(1, 1, 8000, 64)}}, 8), Coding::SIGNED, 1, 64, 8,
         8},
        {"12-bit stereo in 2 bytes a sample",
         wav_file({{"fmt ", stored_in(fmt_body(1, 2, 8000, 12), 2)}}, 8), Coding::SIGNED, 2, 12, 4,
         8},
        {"20-bit mono in 3 bytes a sample",
         wav_file({{"fmt ", stored_in(fmt_body(1, 1, 8000, 20), 3)}}, 6), Coding::SIGNED, 1, 20, 3,
         6},
    };
    for (const Case& c : cases) {
        // These bytes follow the header so that there is something for the parser to leave alone.
        // They need not match the declared data size, since parsing ends at the start of the
        // audio.
        const Bytes audio{1, 2, 3};
        Bytes file = c.file;
        file.insert(file.end(), audio.begin(), audio.end());
        // Pieces of 1 cut at every possible place, 5 cuts inside fields, and 13 runs one byte past
        // the 12-byte RIFF header into the first chunk.
        for (const std::size_t piece :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{13}}) {
            const auto [p, taken] = parse(file, piece);
            ASSERT_EQ(p.verdict, Verdict::TAKEN)
                << c.what << ", pieces of " << piece << ": " << p.problem;
            // The parser must stop exactly at the end of the header: taking even one of the three
            // audio bytes would lose sound for whoever reads on from here.
            EXPECT_EQ(taken, c.file.size()) << c.what << ", pieces of " << piece;
            EXPECT_EQ(p.format.coding, c.coding) << c.what;
            EXPECT_EQ(p.format.channels, c.channels) << c.what;
            EXPECT_EQ(p.format.bits, c.bits) << c.what;
            EXPECT_EQ(p.format.frame_bytes, c.frame_bytes) << c.what;
            EXPECT_EQ(p.data_size, c.data_size) << c.what;
        }
    }
}

// Each file breaks one rule, and the wording of the reason is compared in full, so changing a
// message means changing it here as well.
TEST(WavHeader, RefusedWithTheReason)
{
    Bytes not_riff = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 4);
    not_riff[0] = 'X';
    Bytes bad_align = fmt_body(1, 2, 8000, 16);
    // Byte 12 is the low byte of the block align. Two channels of 16 bits need 4, so 3 contradicts
    // the other fields.
    bad_align[12] = 3;
    const struct Case {
        const char* what;
        Bytes file;
        const char* problem;
    } cases[] = {
        {"IMA ADPCM", wav_file({{"fmt ", fmt_body(0x11, 1, 8000, 4)}}, 4),
         "its WAV format 0x0011 is compressed or unknown"},
        {"MS ADPCM", wav_file({{"fmt ", fmt_body(2, 1, 8000, 4)}}, 4),
         "its WAV format 0x0002 is compressed or unknown"},
        {"tag 0", wav_file({{"fmt ", fmt_body(0, 1, 8000, 8)}}, 4),
         "its WAV format 0x0000 is compressed or unknown"},
        {"EXTENSIBLE of another GUID",
         wav_file({{"fmt ", fmt_body(EXTENSIBLE, 2, 8000, 16, 1, false)}}, 4),
         "its EXTENSIBLE sub-format is not a known one"},
        {"EXTENSIBLE of ADPCM", wav_file({{"fmt ", fmt_body(EXTENSIBLE, 2, 8000, 16, 2)}}, 4),
         "its WAV format 0x0002 is compressed or unknown"},
        {"no fmt before data", wav_file({{"LIST", Bytes(4)}}, 4),
         "it has no fmt chunk before its data"},
        {"fmt too short", wav_file({{"fmt ", Bytes(14)}}, 4), "its fmt chunk is too short"},
        {"fmt too long", wav_file({{"fmt ", Bytes(66)}}, 4), "its fmt chunk is too long"},
        {"EXTENSIBLE too short",
         wav_file({{"fmt ", first(fmt_body(EXTENSIBLE, 2, 8000, 16, 1), 38)}}, 4),
         "its EXTENSIBLE fmt chunk is too short"},
        {"block align off", wav_file({{"fmt ", bad_align}}, 4),
         "its block align does not match its channels and bits"},
        {"12-bit PCM in 1 byte", wav_file({{"fmt ", fmt_body(1, 1, 8000, 12)}}, 4),
         "its block align does not match its channels and bits"},
        {"0-bit PCM", wav_file({{"fmt ", fmt_body(1, 1, 8000, 0)}}, 4),
         "its PCM samples are not of 1 to 64 bits"},
        {"65-bit PCM", wav_file({{"fmt ", fmt_body(1, 1, 8000, 65)}}, 4),
         "its PCM samples are not of 1 to 64 bits"},
        {"24-bit float", wav_file({{"fmt ", fmt_body(3, 1, 8000, 24)}}, 4),
         "its float samples are not of 32 or 64 bits"},
        {"16-bit A-law", wav_file({{"fmt ", fmt_body(6, 1, 8000, 16)}}, 4),
         "its A-law or mu-law samples are not of 8 bits"},
        {"no channels", wav_file({{"fmt ", fmt_body(1, 0, 8000, 8)}}, 4), "it has no channels"},
        {"rate 0", wav_file({{"fmt ", fmt_body(1, 1, 0, 8)}}, 4), "its rate is out of range"},
        {"rate 2^31", wav_file({{"fmt ", fmt_body(1, 1, 0x80000000, 8)}}, 4),
         "its rate is out of range"},
        {"two fmt chunks",
         wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}, {"fmt ", fmt_body(1, 1, 8000, 8)}}, 4),
         "it has two fmt chunks"},
        {"not RIFF", not_riff, "it is not a RIFF/WAVE file"},
    };
    // The reason must not depend on how the bytes arrive, so each bad file is also fed in pieces
    // of 1 and 7.
    for (const Case& c : cases)
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const auto [p, taken] = parse(c.file, piece);
            EXPECT_EQ(p.verdict, Verdict::BAD) << c.what << ", pieces of " << piece;
            // Making a string of the reason compares the text; comparing the two pointers would
            // only tell whether they are the same literal.
            EXPECT_EQ(std::string(p.problem), c.problem) << c.what << ", pieces of " << piece;
        }
}

// A parser that added the pad to the size in 32 bits would get 0xFFFFFFFF + 1 = 0 and take the
// chunk's zero bytes for chunk headers. The count left to skip has to be wider than that.
TEST(WavHeader, AChunkOfFourGigabytesIsSkippedWhole)
{
    // Declared 0xFFFFFFFF bytes, odd: 2^32 bytes with its pad, then fmt and
    // data. The header is whole only once all of them have gone by.
    Bytes start{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K'};
    put(start, 0xFFFFFFFF, 4);
    container::Reading p = container::begin_reading(wav());
    ASSERT_EQ(wav().feed(p, start.data(), start.size()), start.size());
    // One block of 2^20 zero bytes is fed 4096 times, 2^32 bytes in all, which stands for the
    // chunk and its pad without holding 4 GiB in memory.
    const Bytes block(std::size_t{1} << 20);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(wav().feed(p, block.data(), block.size()), block.size()) << "block " << i;
        // Even after the last block the header is unfinished, because neither fmt nor data has
        // been seen yet.
        ASSERT_EQ(p.verdict, Verdict::NEED_MORE) << "block " << i;
    }
    const Bytes rest = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 4, {9, 9, 9, 9});
    // The first 12 bytes of this second file are its own RIFF header, which has no place in the
    // middle of the stream. The 4 audio bytes at its end are not taken, so 12 + 4 = 16 bytes are
    // missing from the count.
    EXPECT_EQ(wav().feed(p, rest.data() + 12, rest.size() - 12), rest.size() - 16);
    EXPECT_EQ(p.verdict, Verdict::TAKEN) << p.problem;
    EXPECT_EQ(p.data_size, 4U);
}

// A layout of `f` at `rate` for `size` bytes, with no chunks kept.
container::Layout layout(const container::Format& f, std::uint32_t rate, std::uint64_t size,
                         bool rewritten = false)
{
    // The last braces are the move of positions: a step of 1 over 1 and the same rate on both
    // sides, which leaves positions and times as they are. The chunk test below replaces it with a
    // real one.
    return {f, rate, size, rewritten, false, nullptr, {1, 1, rate, rate}};
}

TEST(WavHeader, WrittenHeadersReadBackWithTheNewRateAndSizes)
{
    // None of these formats has the rate 96000, so a header that copied the format's own rate
    // instead of the layout's would be caught. The first two fit a plain fmt chunk; the others
    // exceed 2 channels or 16 bits.
    const container::Format formats[] = {container::raw_format(1, 8, Coding::UNSIGNED, 8000),
                                         container::raw_format(2, 16, Coding::SIGNED, 22050),
                                         container::raw_format(6, 24, Coding::SIGNED, 48000),
                                         container::raw_format(1, 64, Coding::SIGNED, 1)};
    for (const container::Format& f : formats)
        for (const std::uint64_t size :
             {std::uint64_t{3}, std::uint64_t{4000}, container::UNKNOWN_SIZE}) {
            unsigned char header[container::HEADER_MAX];
            // The length is 12 for the RIFF header, 8 plus the body for fmt and 8 for the data
            // chunk's header: 12 + 24 + 8 = 44, or 12 + 48 + 8 = 68.
            const std::size_t n = wav().write_header(layout(f, 96000, size), header);
            // A plain fmt chunk of 16 bytes, or an EXTENSIBLE one of 40.
            ASSERT_EQ(n, f.channels > 2 || f.bits > 16 ? 68U : 44U);
            // Only the bytes written are parsed, so a header that stopped short of the data chunk
            // would stay at NEED_MORE and fail.
            const auto [p, taken] = parse(Bytes(header, header + n));
            ASSERT_EQ(p.verdict, Verdict::TAKEN) << f.channels << " " << f.bits;
            EXPECT_EQ(taken, n);
            EXPECT_EQ(p.format.rate, 96000U);
            EXPECT_EQ(p.format.channels, f.channels);
            EXPECT_EQ(p.format.bits, f.bits);
            EXPECT_EQ(p.data_size, size);
            // The RIFF size counts the rest of the file, an odd chunk's pad too.
            const auto byte = [&header](int i) { return static_cast<std::uint32_t>(header[i]); };
            const std::uint32_t riff = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
            // With a 44-byte header and 3 bytes of audio this is 36 + 3 + 1 = 40. For an unknown
            // size the sum means nothing, and the next line does not use it.
            const std::uint64_t rest = n - 8 + size + size % 2;
            EXPECT_EQ(riff, size == container::UNKNOWN_SIZE ? 0xFFFFFFFFU : rest);
            // The byte rate is the new rate's.
            EXPECT_EQ(byte(28) | byte(29) << 8 | byte(30) << 16 | byte(31) << 24,
                      96000U * f.frame_bytes);
        }
}

TEST(WavHeader, AnOddDataChunkEndsInAPadByte)
{
    const container::Format f = container::raw_format(1, 8, Coding::UNSIGNED, 8000);
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4},
                                     std::uint64_t{5}, container::UNKNOWN_SIZE - 2}) {
        // The first byte starts as 0xAA so that a pad byte which was counted but not written
        // cannot pass for the 0 expected below.
        unsigned char end[container::END_MAX] = {0xAA};
        const std::size_t n = wav().write_end(layout(f, 8000, size), end);
        EXPECT_EQ(n, size % 2) << size;
        if (n == 1) {
            EXPECT_EQ(end[0], 0) << size;
        }
    }
}

// An answer has three outcomes: a container, a foreign kind with its description, or neither while
// more bytes could still decide it.
TEST(Containers, TheFirstBytesTellWhichOne)
{
    // The length is given because the size field holds zero bytes, at which a string built from
    // the literal alone would end.
    const std::string riff("RIFF\x10\x00\x00\x00WAVE", 12);
    const auto told = [](const std::string& s) {
        return container::told_by(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    // While the bytes may still begin a WAV file, nothing is told.
    for (std::size_t n = 0; n < riff.size(); ++n)
        EXPECT_EQ(told(riff.substr(0, n)).container, nullptr) << n;
    EXPECT_EQ(told(riff).container, &wav());
    EXPECT_EQ(told(riff + "fmt ").container, &wav());
    EXPECT_EQ(told("RF64\xFF\xFF\xFF\xFFWAVE").container, &wav());
    EXPECT_EQ(told("BW64\xFF\xFF\xFF\xFFWAVE").container, &wav());
    EXPECT_EQ(told(std::string("FORM\0\0\0\0AIFF", 12)).container, container::named("aiff"));
    EXPECT_EQ(told(std::string("FORM\0\0\0\0AIFC", 12)).container, container::named("aifc"));
    // FORM alone may begin either, or 8SVX, which is named.
    EXPECT_EQ(told("FORM").container, nullptr);
    // Bytes that cannot begin a known family fall back to raw, with no description, even when
    // there are only one or three of them.
    for (const std::string& other : {std::string(1, '\0'), std::string("ID4")}) {
        EXPECT_EQ(told(other).container, &container::raw()) << other;
        EXPECT_EQ(told(other).foreign, nullptr) << other;
    }
    // Other kinds of the families read are named, once their kind has come.
    const struct {
        // These strings need explicit lengths for their zero bytes. The 16SV literal is split in
        // two because \0 followed by 16 would be read as the single octal escape \016.
        std::string bytes;
        const char* what;
    } kinds[] = {{riff.substr(0, 11) + "X", "it is a RIFF form other than WAVE"},
                 {std::string("FORM\0\0\0\0ILBM", 12),
                  "it is an IFF FORM of a kind other than AIFF, AIFC and 8SVX"},
                 {std::string("FORM\0\0\0\0"
                              "16SV",
                              12),
                  "it is 16-bit 8SVX (FORM 16SV)"}};
    for (const auto& k : kinds) {
        for (std::size_t n = 9; n < 12; ++n)
            EXPECT_EQ(told(k.bytes.substr(0, n)).foreign == nullptr,
                      k.bytes[8] == 'W' || k.bytes[8] == '1')
                << k.bytes << " at " << n;
        const container::Told t = told(k.bytes);
        EXPECT_EQ(t.container, nullptr) << k.bytes;
        ASSERT_NE(t.foreign, nullptr) << k.bytes;
        // Only the start of the description is compared, so it may go on with further text.
        EXPECT_EQ(std::string(t.foreign).substr(0, std::strlen(k.what)), k.what) << k.bytes;
    }
}

// Names match by exact case and an unknown one gives null. Raw must also stay first in the list of
// containers.
TEST(Containers, NamedAsTheTypeOptionTakesThem)
{
    EXPECT_STREQ(container::named("raw")->name, "raw");
    EXPECT_STREQ(container::named("wav")->name, "wav");
    EXPECT_EQ(container::named("WAV"), nullptr);
    EXPECT_STREQ(container::named("aiff")->name, "aiff");
    EXPECT_STREQ(container::named("aifc")->name, "aifc");
    EXPECT_STREQ(container::named("8svx")->name, "8svx");
    EXPECT_EQ(container::named("ILBM"), nullptr);
    EXPECT_EQ(container::containers().front(), &container::raw());
}

} // namespace

namespace {

// The RIFF header of the 64-bit form, `id` RF64 or BW64, and its ds64
// chunk with the sizes given.
Bytes wide_start(const char* id, std::uint64_t riff, std::uint64_t data, std::uint64_t frames)
{
    Bytes b(id, id + 4);
    // The 32-bit size is filled with ones, which in this form sends the reader to ds64 for the
    // real one.
    put(b, 0xFFFFFFFF, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    Bytes ds64;
    put(ds64, riff, 8);
    put(ds64, data, 8);
    put(ds64, frames, 8);
    // The last field says that no table of further chunk sizes follows. With it the body is 8 + 8
    // + 8 + 4 = 28 bytes.
    put(ds64, 0, 4);
    chunk(b, "ds64", ds64);
    return b;
}

TEST(WavHeader, SixtyFourBitSizesAreReadFromDs64)
{
    // That is 5368709123 bytes, more than 32 bits can count, so a size cut to 32 bits would come
    // out wrong.
    const std::uint64_t data = (std::uint64_t{5} << 30) + 3;
    for (const char* id : {"RF64", "BW64"}) {
        // The header takes 12 + 36 + 24 + 8 = 80 bytes, and the RIFF size leaves out the first 8,
        // hence 72. At one byte a frame the frame count equals the data size.
        Bytes file = wide_start(id, data + 72, data, data);
        chunk(file, "fmt ", fmt_body(1, 1, 8000, 8));
        chunk(file, "data", {}, 0xFFFFFFFF);
        file.resize(file.size() - 0); // the audio would follow
        for (const std::size_t piece : {std::size_t{0}, std::size_t{3}}) {
            const auto [p, taken] = parse(file, piece);
            ASSERT_EQ(p.verdict, Verdict::TAKEN) << id << ": " << p.problem;
            EXPECT_EQ(taken, file.size()) << id;
            EXPECT_EQ(p.data_size, data) << id;
        }
    }
    // A data chunk that gives its own size is taken at its word.
    Bytes small = wide_start("RF64", 0, 0, 0);
    chunk(small, "fmt ", fmt_body(1, 1, 8000, 8));
    chunk(small, "data", {}, 100);
    EXPECT_EQ(parse(small).first.data_size, 100U);
}

TEST(WavHeader, PastFourGigabytesTheHeaderIsRf64WithItsSizesInDs64)
{
    const container::Format f = container::raw_format(2, 16, Coding::SIGNED, 48000);
    const std::uint64_t big = (std::uint64_t{1} << 32) + 4; // past what 32 bits count
    const struct Case {
        const char* what;
        std::uint64_t size;
        // A header that will be written again must keep its length, or the audio behind it would
        // have to move. So 36 bytes are set aside as JUNK, just what a ds64 chunk of 8 + 28 bytes
        // needs if the size passes 32 bits.
        bool rewritten;
        const char* riff;
        const char* room; // the chunk after the RIFF header, or none
    } cases[] = {
        {"known, small", 4000, false, "RIFF", nullptr},
        {"known, past 4 GiB", big, false, "RF64", "ds64"},
        {"written again, small", 4000, true, "RIFF", "JUNK"},
        {"written again, past 4 GiB", big, true, "RF64", "ds64"},
        {"written again, not known yet", container::UNKNOWN_SIZE, true, "RIFF", "JUNK"},
    };
    for (const Case& c : cases) {
        unsigned char h[container::HEADER_MAX];
        const std::size_t n = wav().write_header(layout(f, 48000, c.size, c.rewritten), h);
        EXPECT_EQ(n, 44U + (c.room != nullptr ? 36U : 0U)) << c.what;
        EXPECT_EQ(std::memcmp(h, c.riff, 4), 0) << c.what;
        // The header ends with the data chunk's id and size, 4 bytes each, so its size field is at
        // n - 4.
        const std::size_t data_at = n - 8;
        const bool wide = std::strcmp(c.riff, "RF64") == 0;
        if (c.room != nullptr) {
            EXPECT_EQ(std::memcmp(h + 12, c.room, 4), 0) << c.what;
            EXPECT_EQ(le(h + 16, 4), 28U) << c.what;
        }
        if (wide) {
            EXPECT_EQ(le(h + 4, 4), 0xFFFFFFFFU) << c.what;
            // For the large size this is 80 - 8 + 4294967300 = 4294967372, which fits only the
            // 64-bit field.
            EXPECT_EQ(le(h + 20, 8), n - 8 + c.size) << c.what;
            EXPECT_EQ(le(h + 28, 8), c.size) << c.what;
            // Frames of 2 channels of 16 bits take 4 bytes, so the large size counts 1073741825
            // frames.
            EXPECT_EQ(le(h + 36, 8), c.size / 4) << c.what;
            EXPECT_EQ(le(h + data_at + 4, 4), 0xFFFFFFFFU) << c.what;
        } else if (c.size != container::UNKNOWN_SIZE) {
            EXPECT_EQ(le(h + 4, 4), n - 8 + c.size) << c.what;
            EXPECT_EQ(le(h + data_at + 4, 4), c.size) << c.what;
        }
        const auto [p, taken] = parse(Bytes(h, h + n));
        ASSERT_EQ(p.verdict, Verdict::TAKEN) << c.what << ": " << p.problem;
        EXPECT_EQ(p.data_size, c.size) << c.what;
    }
}

TEST(WavHeader, ExtensibleFramesGetTheUsualSpeakerMasks)
{
    // Mono is the front centre, stereo front left and right.
    const std::pair<std::uint16_t, std::uint32_t> masks[] = {{1, 0x4},   {2, 0x3},   {3, 0x7},
                                                             {4, 0x33},  {5, 0x37},  {6, 0x3F},
                                                             {7, 0x13F}, {8, 0x63F}, {9, 0}};
    for (const auto& [channels, mask] : masks) {
        // At 24 bits even mono and stereo are written as EXTENSIBLE, the form that has a speaker
        // mask; at 16 bits they would get the plain chunk.
        const container::Format f = container::raw_format(channels, 24, Coding::SIGNED, 8000);
        unsigned char h[container::HEADER_MAX];
        wav().write_header(layout(f, 8000, 0), h);
        EXPECT_EQ(le(h + 20, 2), 0xFFFEU) << channels << " channels";
        // The mask is at byte 20 of the fmt body, after 12 bytes of RIFF header and 8 of chunk
        // header. From 1 to 8 channels it has one bit set for each channel; for 9 it is 0, which
        // assigns no speakers.
        EXPECT_EQ(le(h + 40, 4), mask) << channels << " channels";
    }
}

TEST(WavHeader, EveryCodingButPcmIsCountedInAFactChunk)
{
    const struct Case {
        Coding coding;
        std::uint16_t bits, tag;
        bool fact;
    } cases[] = {{Coding::UNSIGNED, 8, 1, false},
                 {Coding::SIGNED, 16, 1, false},
                 {Coding::FLOAT, 32, 3, true},
                 {Coding::ALAW, 8, 6, true},
                 {Coding::MULAW, 8, 7, true}};
    for (const Case& c : cases) {
        const container::Format f = container::raw_format(1, c.bits, c.coding, 8000);
        unsigned char h[container::HEADER_MAX];
        const std::uint64_t frames = 1001;
        // The size is in bytes while fact counts frames: 1001 frames of 32-bit float are 4004
        // bytes, and the chunk must still say 1001.
        const std::size_t n = wav().write_header(layout(f, 8000, frames * c.bits / 8), h);
        EXPECT_EQ(le(h + 20, 2), c.tag) << c.tag;
        const Bytes file(h, h + n);
        // The offset is that of the chunk's body, which cannot be 0 because headers come before
        // it, so 0 can mean that there is none.
        const std::size_t fact = find_chunk(file, "fact");
        EXPECT_EQ(fact != 0, c.fact) << c.tag;
        if (fact != 0) {
            EXPECT_EQ(le(h + fact, 4), frames) << c.tag;
        }
    }
}

// The hold, as the rule says it: output frame i holds input frame
// floor(i * step / 65536).
std::uint64_t held(std::uint64_t i, std::uint64_t step)
{
    // At step 11888, output frame 5 gives 59440 / 65536 = 0 and frame 6 gives 71328 / 65536 = 1,
    // so input frame 0 is held for six output frames.
    return i * step / 65536;
}

// The first output frame that holds input frame k or one after it, found by
// walking the rule.
std::uint64_t first_at(std::uint64_t k, std::uint64_t step)
{
    // The rounded-down quotient is close to the answer; starting 2 earlier makes sure the walk
    // comes from below. For k = 500 it gives 2756, the walk begins at 2754, and 2757 is the first
    // frame to hold 500. The step must not be 0.
    std::uint64_t i = k * 65536 / step;
    i = i > 2 ? i - 2 : 0;
    while (held(i, step) < k)
        ++i;
    return i;
}

// Chunks from both sides of the audio go through reading and writing with one Metadata. Text must
// come out byte for byte, positions must follow the hold and times the ratio of the rates, and
// chunks tied to the old layout must be gone.
TEST(WavChunks, KeptAsTheyAreOrMovedByTheHold)
{
    // 8000 to 44100 Hz: step 11888, an uneven hold.
    constexpr std::uint64_t STEP = 11888;
    constexpr std::uint32_t FRAMES = 1000;
    const Bytes info{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    Bytes bext(602, 0x20);
    const std::uint64_t time_reference = 123457;
    // The time reference is a 64-bit count of samples at byte 338 of bext, low byte first.
    for (std::size_t i = 0; i < 8; ++i)
        bext[338 + i] = static_cast<unsigned char>(time_reference >> (8 * i));
    const Bytes ixml{'<', 'X', '/', '>', '\n'};
    Bytes fact;
    put(fact, FRAMES, 4);
    const Bytes cue = cue_body({{1, 0}, {2, 500}});
    Bytes adtl{'a', 'd', 't', 'l'};
    // The label begins with the id of the cue point it belongs to. Ids are not positions, so the
    // whole body must come through unchanged.
    const Bytes label{1, 0, 0, 0, 'o', 'n', 'e', 0};
    chunk(adtl, "labl", label);
    Bytes ltxt;
    put(ltxt, 2, 4);
    put(ltxt, 250, 4);
    ltxt.insert(ltxt.end(), {'r', 'g', 'n', ' '});
    put(ltxt, 0, 8);
    chunk(adtl, "ltxt", ltxt);
    // 125000 ns a sample at 8000 Hz; the loop on cue point 7.
    const Bytes smpl = smpl_body(125000, 7, 100, 899);
    const Bytes peak = peak_body(0x3F800000, 777);

    Bytes file = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)},
                           {"fact", fact},
                           {"LIST", info},
                           {"JUNK", Bytes(6)},
                           {"bext", bext},
                           {"abcd", Bytes(3)},
                           {"iXML", ixml}},
                          FRAMES, all_values(FRAMES));
    // The audio is 1000 bytes, an even number, so no pad comes between it and the chunks added
    // next.
    const std::size_t audio_at = file.size() - FRAMES;
    chunk(file, "cue ", cue);
    chunk(file, "LIST", adtl);
    chunk(file, "smpl", smpl);
    chunk(file, "PEAK", peak);
    chunk(file, "LIST", {'w', 'a', 'v', 'l', 's', 'l', 'n', 't', 4, 0, 0, 0, 1, 0, 0, 0});

    // The metadata keeps its chunks in memory lent by the caller, so this vector has to outlive
    // both the reading and the writing below.
    std::vector<unsigned char> store(container::METADATA_MAX);
    container::Metadata m;
    m.store = store.data();
    m.capacity = store.size();
    container::Reading r = container::begin_reading(wav(), &m);
    // The whole file is offered, yet the first feed must stop where the audio starts; the chunks
    // behind it are reached only after the reader is told how much audio went by.
    ASSERT_EQ(wav().feed(r, file.data(), file.size()), audio_at);
    ASSERT_EQ(r.verdict, Verdict::TAKEN) << r.problem;
    EXPECT_TRUE(m.has_fact);
    container::resume_after_data(r, FRAMES);
    EXPECT_EQ(wav().feed(r, file.data() + audio_at + FRAMES, file.size() - audio_at - FRAMES),
              file.size() - audio_at - FRAMES);
    // The fact chunk is noted by its flag and not counted among the seven, since its frame count
    // is made anew. JUNK, abcd and LIST/wavl are dropped.
    ASSERT_EQ(m.count, 7U) << "LIST/INFO, bext, iXML; cue, LIST/adtl, smpl, PEAK";

    // The output ends before the first frame that would hold input frame 1000, which does not
    // exist. That makes 5513 frames, an odd number of bytes, so a pad is needed before the chunks
    // that follow.
    const std::uint64_t out_frames = first_at(FRAMES, STEP);
    container::Layout l = layout(container::Format(r.format), 44100, out_frames);
    l.metadata = &m;
    l.chunks_after = true;
    // Positions move by the step over 65536, times by the two rates. The two differ slightly, as
    // the step is rounded down from 11888.6.
    l.move = {STEP, 65536, 8000, 44100};
    std::vector<unsigned char> out(container::HEADER_MAX + container::METADATA_MAX +
                                   container::CHUNKS_MAX * container::CHUNK_GROWTH_MAX);
    std::size_t n = wav().write_header(l, out.data());
    const Bytes audio(static_cast<std::size_t>(out_frames), 0x80);
    std::copy(audio.begin(), audio.end(), out.begin() + static_cast<std::ptrdiff_t>(n));
    n += audio.size();
    // The end goes right behind the audio: first the pad for its 5513 bytes, then the chunks that
    // stood after the data.
    n += wav().write_end(l, out.data() + n);
    const Bytes made(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));

    const auto at = [&made](const char* id) {
        const std::size_t a = find_chunk(made, id);
        EXPECT_NE(a, 0U) << id;
        return made.data() + a;
    };
    const auto body = [&made](const char* id, std::size_t size) {
        const std::size_t a = find_chunk(made, id);
        return a == 0 ? Bytes{}
                      : Bytes(made.begin() + static_cast<std::ptrdiff_t>(a),
                              made.begin() + static_cast<std::ptrdiff_t>(a + size));
    };
    EXPECT_EQ(le(made.data() + 4, 4), made.size() - 8);
    EXPECT_EQ(le(at("fact"), 4), out_frames);
    // The size field is the 4 bytes just ahead of the chunk's body.
    EXPECT_EQ(le(at("data") - 4, 4), out_frames);
    // No kind is given, so the first LIST is found; INFO has to be written ahead of the adtl list
    // for this to match.
    EXPECT_BYTES(body("LIST", info.size()), info);
    EXPECT_BYTES(body("iXML", ixml.size()), ixml);
    EXPECT_EQ(find_chunk(made, "JUNK"), 0U);
    EXPECT_EQ(find_chunk(made, "abcd"), 0U);
    EXPECT_EQ(find_chunk(made, "LIST", "wavl"), 0U);
    // Time at the new rate: floor(t * 44100 / 8000).
    EXPECT_EQ(le(at("bext") + 338, 8), time_reference * 44100 / 8000);
    // Cue points at the first output frame that holds theirs.
    const unsigned char* c = at("cue ");
    // The points start after a 4-byte count and take 24 bytes each, so the second begins at 28.
    // Each holds its position twice, at 4 and at 20, and both must move: 500 becomes 2757.
    EXPECT_EQ(le(c + 4 + 4, 4), first_at(0, STEP));
    EXPECT_EQ(le(c + 4 + 20, 4), first_at(0, STEP));
    EXPECT_EQ(le(c + 28 + 4, 4), first_at(500, STEP));
    EXPECT_EQ(le(c + 28 + 20, 4), first_at(500, STEP));
    // The region of cue point 2 covers the frames its 250 input frames do.
    const std::size_t adtl_at = find_chunk(made, "LIST", "adtl");
    ASSERT_NE(adtl_at, 0U);
    const unsigned char* a = made.data() + adtl_at;
    EXPECT_BYTES(Bytes(a + 12, a + 12 + label.size()), label);
    // This skips the adtl kind, the labl header and body, and the ltxt header: 4 + 8 + 8 + 8 = 28.
    const std::size_t ltxt_at = 4 + 8 + label.size() + 8;
    // The length is the difference of the two moved ends, 4135 - 2757 = 1378. Scaling 250 by
    // itself could round differently and leave the end off the frame it belongs to.
    EXPECT_EQ(le(a + ltxt_at + 4, 4), first_at(750, STEP) - first_at(500, STEP));
    // The loop from the first frame holding 100 to the last holding 899;
    // the period at the new rate.
    const unsigned char* s = at("smpl");
    // The product is exactly 10^9, which still fits 32 bits; divided by 44100 it gives 22675 ns.
    EXPECT_EQ(le(s + 8, 4), 125000U * 8000 / 44100);
    EXPECT_EQ(le(s + 36 + 8, 4), first_at(100, STEP));
    // The end of a loop is the last frame played, so it is one before the first frame that holds
    // 900: 4962 - 1 = 4961.
    EXPECT_EQ(le(s + 36 + 12, 4), first_at(900, STEP) - 1);
    EXPECT_EQ(held(first_at(900, STEP) - 1, STEP), 899U);
    // The position follows the version, the time stamp and the peak value, 4 bytes each. Frame 777
    // moves to 4284.
    EXPECT_EQ(le(at("PEAK") + 12, 4), first_at(777, STEP));
}

} // namespace

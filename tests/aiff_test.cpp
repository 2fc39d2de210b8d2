// AIFF, AIFF-C and 8SVX: headers over memory in any split (rates,
// compressions, chunk order, offsets), and the built tool on files that SoX
// and FFmpeg make and on files made here: samples by the rule, markers and
// loop parts moved, the turns across containers, the refusals, and read
// back by sox, ffprobe and libsndfile.
#include "container.hpp"
#include "iff_bytes.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <algorithm>
#include <string>

namespace {

using container::Coding;
using container::Verdict;

// `file` with its SSND chunk moved to the front, before COMM.
Bytes sound_first(const Bytes& file)
{
    // The walk starts at 12, past "FORM", its size and the form type. Each chunk is copied whole,
    // header and pad byte included, so the pieces can be joined in another order while the FORM's
    // size still holds.
    std::vector<Bytes> chunks;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size = static_cast<std::size_t>(file[at + 4]) << 24 |
                                 static_cast<std::size_t>(file[at + 5]) << 16 |
                                 static_cast<std::size_t>(file[at + 6]) << 8 | file[at + 7];
        // An odd body is followed by a pad byte that its size does not count: a NAME of one byte
        // takes 8 + 1 + 1 = 10 bytes. Without the last term the next header would be looked for
        // one byte early.
        const std::size_t end = at + 8 + size + size % 2;
        chunks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    // Brings the last chunk to the front and keeps the order of the others, so the input must have
    // its SSND last, with at least one chunk in it.
    std::rotate(chunks.begin(), chunks.end() - 1, chunks.end());
    Bytes b(file.begin(), file.begin() + 12);
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

// Feeds `bytes` to the header reader of the container they are told to be, `piece` bytes at a time
// or all at once for 0. Returns the state of the reading and how many bytes it took, which the
// tests compare with where the samples begin. Bytes that no container claims give an empty reading
// and 0.
std::pair<container::Reading, std::size_t> parse(const Bytes& bytes, std::size_t piece = 0)
{
    const container::Told told = container::told_by(bytes.data(), bytes.size());
    if (told.container == nullptr)
        return {};
    container::Reading p = container::begin_reading(*told.container);
    std::size_t at = 0;
    while (at < bytes.size() && p.verdict == Verdict::NEED_MORE) {
        const std::size_t n = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
        // The reader may take less than it is offered. The count is kept rather than assumed,
        // since it marks the end of the header inside a piece.
        const std::size_t taken = told.container->feed(p, bytes.data() + at, n);
        at += taken;
        // Bytes left untaken mean the reader has what it wants. Offering them again could repeat
        // without end if the verdict were still NEED_MORE.
        if (taken < n)
            break;
    }
    return {p, at};
}

// Every case is read whole, byte by byte and in pieces of 5, so that fields and chunk headers get
// cut at many places. The outcome has to be the same each time, which fails if the reader relies
// on a field arriving in one piece.
TEST(AiffHeader, FormatsTakenInAnySplit)
{
    const Bytes audio(64, 7);
    const Bytes name{'a', ' ', 't', 'a', 'k', 'e', '!'}; // odd: a pad byte follows
    // The audio is 64 bytes in every case, while COMM's frame count may cover less: 21 frames of 3
    // bytes are 63. The expected data size is still 64, so it follows the SSND chunk and not COMM.
    // For ulaw, COMM says 16 bits but the format must come out as 8 bits, one byte for each
    // channel.
    const struct Case {
        const char* what;
        Bytes file;
        Coding coding;
        std::uint16_t channels, bits, frame_bytes;
        bool big_endian;
        std::uint32_t rate;
        std::uint64_t data_size;
    } cases[] = {
        {"AIFF 16-bit stereo",
         iff_file("AIFF", {{"COMM", comm(2, 16, 16, whole_rate(44100))}}, audio), Coding::SIGNED, 2,
         16, 4, true, 44100, 64},
        {"AIFF 12-bit in 2 bytes, a name first",
         iff_file("AIFF", {{"NAME", name}, {"COMM", comm(1, 32, 12, whole_rate(8000))}}, audio),
         Coding::SIGNED, 1, 12, 2, true, 8000, 64},
        {"AIFF 24-bit, an offset of 4",
         iff_file("AIFF", {{"COMM", comm(1, 21, 24, whole_rate(96000))}}, audio, 4), Coding::SIGNED,
         1, 24, 3, true, 96000, 64},
        {"AIFF at 1 Hz", iff_file("AIFF", {{"COMM", comm(1, 64, 8, whole_rate(1))}}, audio),
         Coding::SIGNED, 1, 8, 1, true, 1, 64},
        {"AIFF at 2^31 - 1 Hz",
         iff_file("AIFF", {{"COMM", comm(1, 64, 8, whole_rate(0x7FFFFFFF))}}, audio),
         Coding::SIGNED, 1, 8, 1, true, 0x7FFFFFFF, 64},
        {"AIFF-C sowt",
         iff_file("AIFC",
                  {{"FVER", {0xA2, 0x80, 0x51, 0x40}},
                   {"COMM", comm(2, 16, 16, whole_rate(48000), "sowt")}},
                  audio),
         Coding::SIGNED, 2, 16, 4, false, 48000, 64},
        {"AIFF-C fl32",
         iff_file("AIFC", {{"COMM", comm(1, 16, 32, whole_rate(48000), "fl32")}}, audio),
         Coding::FLOAT, 1, 32, 4, true, 48000, 64},
        {"AIFF-C FL64",
         iff_file("AIFC", {{"COMM", comm(1, 8, 64, whole_rate(48000), "FL64")}}, audio),
         Coding::FLOAT, 1, 64, 8, true, 48000, 64},
        {"AIFF-C ulaw, counted at 16 bits",
         iff_file("AIFC", {{"COMM", comm(2, 32, 16, whole_rate(8000), "ulaw")}}, audio),
         Coding::MULAW, 2, 8, 2, true, 8000, 64},
        {"AIFF-C raw",
         iff_file("AIFC", {{"COMM", comm(1, 64, 8, whole_rate(11025), "raw ")}}, audio),
         Coding::UNSIGNED, 1, 8, 1, true, 11025, 64},
        {"AIFF-C in24",
         iff_file("AIFC", {{"COMM", comm(1, 21, 24, whole_rate(44100), "in24")}}, audio),
         Coding::SIGNED, 1, 24, 3, true, 44100, 64},
    };
    for (const Case& c : cases)
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            const auto [p, taken] = parse(c.file, piece);
            ASSERT_EQ(p.verdict, Verdict::TAKEN)
                << c.what << ", pieces of " << piece << ": " << p.problem;
            // The samples end these files, so a header read to its exact end leaves just them: the
            // taken count also covers SSND's own fields and, in the case with an offset of 4, the
            // bytes skipped by it.
            EXPECT_EQ(taken, c.file.size() - c.data_size) << c.what << ", pieces of " << piece;
            const container::Format& f = p.format;
            EXPECT_EQ(f.coding, c.coding) << c.what;
            EXPECT_EQ(f.channels, c.channels) << c.what;
            EXPECT_EQ(f.bits, c.bits) << c.what;
            EXPECT_EQ(f.frame_bytes, c.frame_bytes) << c.what;
            EXPECT_EQ(f.big_endian, c.big_endian) << c.what;
            EXPECT_EQ(f.rate, c.rate) << c.what;
            EXPECT_FALSE(f.rate_inexact) << c.what;
            EXPECT_EQ(p.data_size, c.data_size) << c.what;
        }
}

// With COMM still to come, the reader cannot stop at the samples as it does when SSND is last. It
// has to pass over them and remember their place.
TEST(AiffHeader, SoundBeforeCommIsFoundInAnySplit)
{
    // SSND (an offset of 4, 64 bytes of samples), then COMM and a name: the
    // header goes on to the FORM's end and says where the samples are.
    const Bytes audio(64, 7);
    const Bytes file = sound_first(iff_file(
        "AIFF", {{"COMM", comm(2, 16, 16, whole_rate(44100))}, {"NAME", {'n'}}}, audio, 4));
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        const auto [p, taken] = parse(file, piece);
        ASSERT_EQ(p.verdict, Verdict::TAKEN) << "pieces of " << piece << ": " << p.problem;
        EXPECT_EQ(taken, file.size()) << piece;
        // The FORM header's 12 bytes, the chunk header's 8, SSND's offset and block size fields of
        // 4 each, then the offset of 4: the samples start at byte 32.
        EXPECT_EQ(p.data_at, 12U + 8 + 8 + 4) << piece;
        EXPECT_EQ(p.data_size, 64U) << piece;
        EXPECT_EQ(p.format.channels, 2U) << piece;
        EXPECT_EQ(p.format.rate, 44100U) << piece;
    }
}

// AIFF keeps its rate as an 80-bit extended float. The exponent 0x400D less the bias 0x3FFF is 14,
// so the top 15 bits of the mantissa are the whole part, 22254, and the 49 below them are the
// fraction.
TEST(AiffHeader, ARateNotWholeIsFlaggedWithItsFraction)
{
    // The old Macintosh rate, 244800 / 11 = 22254.5454...: 0x400D ADDD1745D1745D17.
    const Bytes file = iff_file(
        "AIFF", {{"COMM", comm(1, 4, 8, extended(0x400D, 0xADDD1745D1745D17))}}, Bytes(4, 1));
    const auto [p, taken] = parse(file);
    ASSERT_EQ(p.verdict, Verdict::TAKEN) << p.problem;
    EXPECT_TRUE(p.format.rate_inexact);
    EXPECT_EQ(p.format.rate, 22254U);
    // The mantissa's 49 bits below the point, at the top of 64.
    EXPECT_EQ(p.format.rate_fraction, (0xADDD1745D1745D17ULL & ((1ULL << 49) - 1)) << 15);
}

// Each file differs from an acceptable one in a single respect, so the text shows which check
// refused it. The file without COMM cannot be told from one with its sound first until the FORM
// ends, so that refusal depends on reading to the end.
TEST(AiffHeader, RefusalsSayWhy)
{
    const Bytes audio(8, 0);
    const struct Case {
        Bytes file;
        const char* problem;
    } cases[] = {
        {iff_file("AIFC", {{"COMM", comm(1, 8, 16, whole_rate(8000), "ima4")}}, audio),
         "its AIFF-C compression 'ima4' is compressed or unknown"},
        {iff_file("AIFF", {{"COMM", comm(0, 8, 16, whole_rate(8000))}}, audio),
         "it has no channels"},
        {iff_file("AIFF", {{"COMM", comm(1, 8, 33, whole_rate(8000))}}, audio),
         "its samples are not of 1 to 32 bits"},
        {iff_file("AIFF", {{"COMM", comm(1, 8, 16, extended(0, 0))}}, audio),
         "its rate is out of range"},
        {iff_file("AIFF",
                  {{"COMM", comm(1, 8, 16, whole_rate(8000))},
                   {"COMM", comm(1, 8, 16, whole_rate(8000))}},
                  audio),
         "it has two COMM chunks"},
        {iff_file("AIFF", {}, audio), "it has no COMM chunk"},
        {iff_file("AIFF", {{"COMM", Bytes(10, 0)}}, audio), "its COMM chunk is too short"},
    };
    for (const Case& c : cases) {
        const auto [p, taken] = parse(c.file);
        EXPECT_EQ(p.verdict, Verdict::BAD) << c.problem;
        // Compares the characters, not the pointers, so the wording is part of what is tested.
        EXPECT_STREQ(p.problem, c.problem);
    }
}

#ifndef _WIN32

// Fixture for the tests that run the built tool, directly or in shell pipelines. It adds a check
// by outside readers, which is silent for a file they accept.
class AiffTool : public Tool {
  protected:
    // What the readers say of `file` beyond its facts: nothing, for a file
    // they read without doubt. ffprobe estimates the duration of every 8SVX
    // file, SoX's own too, and says so: that line is no doubt of the file.
    std::string doubts(const std::string& file) const
    {
        // The order of the redirections matters: standard error goes to the captured output first
        // and only then is standard output dropped, so SoX's facts vanish and its warnings stay.
        // The exit status is no use here, since grep also fails when it finds nothing, which is
        // the good case.
        return sh("sox --i " + file + " 2>&1 >/dev/null; ffprobe -v warning " + file +
                  " 2>&1 | grep -v 'Estimating duration from bitrate'; sndfile-info " + file +
                  " | grep -i -e warn -e error")
            .out;
    }
};

// Output frame i is input frame floor(i * step / 65536).
Bytes held(const Bytes& in, std::int64_t from, std::int64_t to, std::size_t frame)
{
    // The step is a 16.16 fixed-point number, cut down to a whole: 44100 to 48000 gives 60211, not
    // 60211.2. The tests depend on this cut, as it decides which frame is held and how many come
    // out.
    const std::int64_t step = from * 65536 / to;
    const auto n = static_cast<std::int64_t>(in.size() / frame);
    // The count is n * 65536 / step rounded up, the number of i whose source frame is still below
    // n. With step 60211, 8820 frames give 9601 and not the 9600 of the plain ratio, because the
    // step was cut down.
    const std::int64_t count = (n * 65536 + step - 1) / step;
    Bytes out;
    for (std::int64_t i = 0; i < count; ++i) {
        // The division drops the fraction before the frame size is applied. Multiplying first
        // could land in the middle of a frame.
        const auto at =
            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i * step / 65536) * frame);
        out.insert(out.end(), in.begin() + at,
                   in.begin() + at + static_cast<std::ptrdiff_t>(frame));
    }
    return out;
}

// The first output frame that holds input frame k by the 16.16 rule:
// ceil(k * 65536 / step).
std::uint64_t first_holding(std::uint64_t k, std::uint64_t from, std::uint64_t to)
{
    const std::uint64_t step = from * 65536 / to;
    // Adding step - 1 rounds the division up. From 44100 to 48000, frame 1000 gives 65536000 /
    // 60211 = 1088.4, so 1089: output frame 1088 still holds input frame 999. Given the input's
    // frame count as k, the result is the output's frame count.
    return (k * 65536 + step - 1) / step;
}

// The inputs come from other programs, so the tool meets headers that the helpers here did not
// write. The expected samples are computed from the input's own bytes, and each file goes through
// once by name and once by pipe with the same result wanted.
TEST_F(AiffTool, FilesOfSoxAndFfmpegConvertWithinTheirKindByTheRule)
{
    if (!have("sox") || !have("ffmpeg") || !have("sndfile-info"))
        GTEST_SKIP() << "sox, ffmpeg and sndfile-info make and read the AIFF files here";
    const struct Case {
        const char* maker;
        const char* name;
        std::size_t frame;
    } cases[] = {
        {"sox -n -r 44100 -b 16 -c 2 in.aiff synth 0.2 sine 440", "in.aiff", 4},
        {"sox -n -r 22050 -b 8 -c 1 in.aiff synth 0.2 sine 440", "in.aiff", 1},
        {"sox -n -r 44100 -b 16 -c 2 in.aifc synth 0.2 sine 440", "in.aifc", 4},
        {"ffmpeg -v error -y -f lavfi -i sine=d=0.2:r=44100 -c:a pcm_s24be in.aiff", "in.aiff", 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sh(c.maker).status, 0) << c.maker;
        const std::string in = c.name;
        // Only "in" is replaced, so the extension, which names the type, carries over: in.aifc
        // becomes out.aifc.
        const std::string out = "out" + in.substr(2);
        const Bytes input = read_bytes(path(in));
        // The rate is asked of SoX rather than repeated from the maker's command, so the expected
        // samples follow what the file really says.
        const std::int64_t rate = std::stol(sh("sox --i -r " + in).out);
        const Bytes wanted = held(sound_of(input), rate, 48000, c.frame);
        for (const std::string& way :
             {"$P -r 48000 " + in + " " + out, "cat " + in + " | $P -r 48000 - " + out}) {
            const Result r = sh(way);
            ASSERT_EQ(r.status, 0) << way << ": " << r.out;
            const Bytes got = read_bytes(path(out));
            EXPECT_BYTES(sound_of(got), wanted) << way;
            EXPECT_EQ(sh("sox --i -r " + out).out, "48000\n") << way;
            // The FORM's size counts everything after its first 8 bytes. This holds only if the
            // size was written for the new length, any pad byte included: 9601 frames of 3 bytes
            // are 28803, an odd count.
            EXPECT_EQ(be32_at(got, 4), got.size() - 8) << way;
            EXPECT_EQ(doubts(out), "") << way;
        }
    }
}

// Marker positions are frame numbers and must follow the new rate, while INST refers to markers by
// ID and must come through untouched. Both the step rule and --exact are tried, as they can place
// a frame differently.
TEST_F(AiffTool, MarkersMoveByTheRuleAndTheRestIsKept)
{
    // Two markers, at frames 1000 and 2999 of 3000, an instrument naming
    // them, and a name.
    Bytes mark;
    // MARK opens with a 2-byte count. Each marker is then a 2-byte ID, a 4-byte frame and a
    // counted name, here 2 + 4 + 4 = 10 bytes, which the offsets further down rely on.
    be(mark, 2, 2);
    for (const std::uint32_t at : {1000U, 2999U}) {
        be(mark, at == 1000 ? 1 : 2, 2);
        be(mark, at, 4);
        mark.insert(mark.end(), {3, 'e', 'n', 'd'}); // a count and 3 bytes: even
    }
    Bytes inst(20, 0);
    // Bytes 8 to 13 of INST are the sustain loop: play mode, first marker and last marker, 2 bytes
    // each with the high byte first. Only the low bytes need setting for such small values.
    inst[9] = 1; // sustain loop: forward, from marker 1 to marker 2
    inst[11] = 1;
    inst[13] = 2;
    const Bytes audio = random_bytes(std::size_t{3000} * 2, 3000);
    write_bytes(path("in.aiff"), iff_file("AIFF",
                                          {{"COMM", comm(1, 3000, 16, whole_rate(44100))},
                                           {"MARK", mark},
                                           {"INST", inst},
                                           {"NAME", {'h', 'i'}}},
                                          audio));
    for (const bool exact : {false, true}) {
        const Result r =
            run(exact ? std::vector<std::string>{"--exact", "-r", "48000", path("in.aiff"),
                                                 path("out.aiff")}
                      : std::vector<std::string>{"-r", "48000", path("in.aiff"), path("out.aiff")});
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes out = read_bytes(path("out.aiff"));
        const std::size_t m = find_iff(out, "MARK");
        ASSERT_NE(m, 0U);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::uint64_t k = i == 0 ? 1000 : 2999;
            // The first output frame that holds frame k.
            std::uint64_t holding = 0;
            // The search below tries output frames one by one instead of using first_holding, so
            // it covers the exact ratio as well and does not share the closed formula. Frame 1000
            // is found at 1089 and frame 2999 at 3265, by either rule.
            const std::uint64_t step = std::uint64_t{44100} * 65536 / 48000;
            while ((exact ? holding * 44100 / 48000 : holding * step / 65536) < k)
                ++holding;
            // Past the count of 2 bytes, i markers of 10 and the marker's own ID of 2 stands its
            // frame.
            EXPECT_EQ(be32_at(out, m + 2 + 10 * i + 2), holding) << (exact ? "exact, " : "") << k;
        }
        const std::size_t at = find_iff(out, "INST");
        ASSERT_NE(at, 0U);
        EXPECT_BYTES(Bytes(out.begin() + static_cast<std::ptrdiff_t>(at),
                           out.begin() + static_cast<std::ptrdiff_t>(at + 20)),
                     inst);
        EXPECT_NE(find_iff(out, "NAME"), 0U);
        if (have("sndfile-info")) {
            EXPECT_EQ(doubts("out.aiff"), "");
        }
    }
}

// Each sample of `bytes` bytes reversed, and, for single bytes, the top bit
// flipped: the turns between containers, walked here byte by byte.
Bytes reversed(const Bytes& in, std::size_t bytes)
{
    // Works on a copy, so callers keep the original to compare with. Applying it twice gives the
    // input back, which is why a file sent to WAV and returned should hold its first samples
    // again.
    Bytes out(in);
    for (std::size_t at = 0; at + bytes <= out.size(); at += bytes)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(at),
                     out.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    // Reversing one byte changes nothing, so 8-bit samples need the other turn, between signed and
    // unsigned: a silent 0x00 becomes 0x80, and 0x80 becomes 0x00.
    if (bytes == 1)
        for (unsigned char& b : out)
            b ^= 0x80;
    return out;
}

// VHDR counts the one-shot and repeat parts in frames, so both must change with the rate and still
// add up to the length of BODY. Sample bytes are compared for the step rule, lengths for both
// rules.
TEST_F(AiffTool, SvxFilesConvertWithTheirLoopPartsMoved)
{
    // One-shot part of 1000 frames, repeat part of the 2000 after.
    const Bytes audio = random_bytes(3000, 8);
    write_bytes(path("in.8svx"), iff_file_8svx(vhdr(1000, 2000, 8363), audio));
    for (const bool exact : {false, true}) {
        std::vector<std::string> args{"-r", "22050", path("in.8svx"), path("out.8svx")};
        if (exact)
            args.insert(args.begin(), "--exact");
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes out = read_bytes(path("out.8svx"));
        const std::size_t v = find_iff(out, "VHDR");
        const std::size_t body = find_iff(out, "BODY");
        ASSERT_TRUE(v != 0 && body != 0);
        // VHDR's rate is a 16-bit big-endian field at byte 12, after three 4-byte counts.
        EXPECT_EQ(out[v + 12] << 8 | out[v + 13], 22050);
        // The first output frame that holds frame k.
        const auto holding = [exact](std::uint64_t k) {
            const std::uint64_t step = std::uint64_t{8363} * 65536 / 22050;
            std::uint64_t i = 0;
            while ((exact ? i * 8363 / 22050 : i * step / 65536) < k)
                ++i;
            return i;
        };
        EXPECT_EQ(be32_at(out, v), holding(1000)) << exact;
        // The repeat part is the distance between the two moved ends, not its own length moved.
        // Here 7910 - 2637 = 5273, while moving 2000 alone gives 5274, and the parts would then
        // run one frame past the samples.
        EXPECT_EQ(be32_at(out, v + 4), holding(3000) - holding(1000)) << exact;
        // find_iff gives the place of a chunk's body, so the chunk's size is in the 4 bytes before
        // it.
        const Bytes samples(out.begin() + static_cast<std::ptrdiff_t>(body),
                            out.begin() +
                                static_cast<std::ptrdiff_t>(body + be32_at(out, body - 4)));
        // held computes the step rule only, so with --exact the samples are checked by their count
        // alone.
        if (!exact) {
            EXPECT_BYTES(samples, held(audio, 8363, 22050, 1));
        }
        // Input frame 3000 is one past the last, so the first output frame to reach it is the
        // number of frames written.
        EXPECT_EQ(samples.size(), holding(3000));
    }
    if (have("sox") && have("ffprobe") && have("sndfile-info")) {
        EXPECT_EQ(doubts("out.8svx"), "");
        // SoX's own, to AIFF and WAV (signed bytes turned to WAV's unsigned).
        ASSERT_EQ(sh("sox -n -r 8363 -b 8 -c 1 sox.8svx synth 0.2 sine 440").status, 0);
        // Joined by &&, so the status is 0 only if all three conversions worked. The last one
        // takes the WAV made by the second.
        ASSERT_EQ(sh("$P -r 16726 sox.8svx sox-out.8svx && $P -t wav -r 16726 sox.8svx sox.wav && "
                     "$P -t 8svx -r 22050 sox.wav back.8svx")
                      .status,
                  0);
        EXPECT_EQ(doubts("sox-out.8svx"), "");
        EXPECT_EQ(doubts("back.8svx"), "");
        const Bytes in = read_bytes(path("sox.8svx"));
        const std::size_t b = find_iff(in, "BODY");
        ASSERT_NE(b, 0U);
        const Bytes body(in.begin() + static_cast<std::ptrdiff_t>(b),
                         in.begin() + static_cast<std::ptrdiff_t>(b + be32_at(in, b - 4)));
        const Bytes wav = read_bytes(path("sox.wav"));
        // Doubling the rate gives a step of exactly 32768, so each frame appears twice and the
        // size is even. No pad byte follows, and the samples can be compared with the tail of the
        // WAV without parsing its header.
        const Bytes wanted = reversed(held(body, 8363, 16726, 1), 1);
        EXPECT_BYTES(Bytes(wav.end() - static_cast<std::ptrdiff_t>(wanted.size()), wav.end()),
                     wanted);
    }
}

// The two channels lie one after the other in BODY, so treating it as a single run of frames
// carries the left channel's leftover fraction into the right. At output frame 7910 the position
// would be 2960 / 65536 past the right channel's first frame instead of exactly on it.
TEST_F(AiffTool, StereoSvxIsHeldHalfByHalf)
{
    // All of the left channel, then all of the right: each half is held
    // as one channel from the start of the rule, from a file and a pipe;
    // the parts count the frames of one channel.
    const Bytes left = random_bytes(3000, 81);
    const Bytes right = random_bytes(3000, 82);
    Bytes body = left;
    body.insert(body.end(), right.begin(), right.end());
    write_bytes(path("in.8svx"), iff_file_8svx(vhdr(1000, 2000, 8363), body, true));
    Bytes wanted = held(left, 8363, 22050, 1);
    const Bytes held_right = held(right, 8363, 22050, 1);
    wanted.insert(wanted.end(), held_right.begin(), held_right.end());
    const auto at22 = [](std::uint64_t k) { return first_holding(k, 8363, 22050); };
    // --ignore-length leaves the size alone here: it says where the right
    // channel starts.
    for (const char* way : {"$P -r 22050 in.8svx out.8svx", "cat in.8svx | $P -r 22050 - out.8svx",
                            "$P --ignore-length -r 22050 in.8svx out.8svx"}) {
        ASSERT_EQ(sh(way).status, 0) << way;
        const Bytes out = read_bytes(path("out.8svx"));
        const std::size_t v = find_iff(out, "VHDR");
        const std::size_t chan = find_iff(out, "CHAN");
        const std::size_t b = find_iff(out, "BODY");
        ASSERT_TRUE(v != 0 && chan != 0 && b != 0) << way;
        // CHAN's value 6 is stereo, the sum of left (2) and right (4).
        EXPECT_EQ(be32_at(out, chan), 6U) << way;
        EXPECT_EQ(be32_at(out, v), at22(1000)) << way;
        EXPECT_EQ(be32_at(out, v + 4), at22(3000) - at22(1000)) << way;
        EXPECT_BYTES(Bytes(out.begin() + static_cast<std::ptrdiff_t>(b),
                           out.begin() + static_cast<std::ptrdiff_t>(b + be32_at(out, b - 4))),
                     wanted)
            << way;
    }
    // SoX's stereo 8SVX, as SoX decodes it before and after: its frames
    // held by the rule.
    if (!have("sox") || !have("sndfile-info"))
        GTEST_SKIP() << "sox makes and decodes a stereo 8SVX file here";
    ASSERT_EQ(sh("sox -n -r 8363 -b 8 -c 2 sox.8svx synth 0.2 sine 440 sine 660 && "
                 "$P -r 16726 sox.8svx sox-out.8svx && sox sox.8svx -t s8 in.s8 && "
                 "sox sox-out.8svx -t s8 out.s8")
                  .status,
              0);
    // SoX's raw output interleaves the channels, so one frame is 2 bytes here, unlike in BODY.
    // Comparing decoded samples checks that both halves are where another reader looks for them.
    EXPECT_BYTES(read_bytes(path("out.s8")), held(read_bytes(path("in.s8")), 8363, 16726, 2));
    EXPECT_EQ(doubts("sox-out.8svx"), "");
}

// Each refusal has to give its exit status, exactly one line of text and no output file. After the
// refusals come the nearest uses that do work, so a check that refuses too much is noticed as
// well.
TEST_F(AiffTool, RefusalsSayWhyAndLeaveNoOutput)
{
    write_bytes(path("in.aiff"),
                iff_file("AIFF", {{"COMM", comm(2, 4, 16, whole_rate(44100))}}, Bytes(16, 3)));
    write_bytes(path("mac.aiff"),
                iff_file("AIFF", {{"COMM", comm(1, 4, 8, extended(0x400D, 0xADDD1745D1745D17))}},
                         Bytes(4, 1)));
    write_bytes(path("stereo.8svx"), iff_file_8svx(vhdr(4, 0, 8363), Bytes(8, 1), true));
    // The 9 bytes cannot be split into two equal channels, unlike the 8 of the file before.
    write_bytes(path("odd.8svx"), iff_file_8svx(vhdr(4, 0, 8363), Bytes(9, 1), true));
    Bytes packed = vhdr(4, 0, 8363);
    packed[15] = 1; // Fibonacci-delta
    write_bytes(path("packed.8svx"), iff_file_8svx(packed, Bytes(8, 1)));
    write_bytes(path("mono.8svx"), iff_file_8svx(vhdr(8, 0, 8363), Bytes(8, 1)));
    // A WAV of 64-bit integer samples, wider than the 32 bits AIFF can state for PCM.
    write_bytes(path("wide.wav"), whole_wav(fmt_body(1, 1, 44100, 64), Bytes(16, 1)));
    const Bytes first_audio = random_bytes(400, 16);
    write_bytes(path("first.aiff"),
                sound_first(iff_file("AIFF", {{"COMM", comm(2, 100, 16, whole_rate(22050))}},
                                     first_audio, 2)));
    // Status 1 goes here with inputs whose samples cannot be used as stored: uneven halves,
    // compression, or sound before COMM in a pipe. Status 2 goes with a rate, type or length that
    // does not fit what was asked.
    const struct Case {
        std::string command;
        int status;
        std::string line;
    } cases[] = {
        {"cat in.aiff | $P -r 48000 - - >/dev/null", 2,
         "Can't write \"-\": its container has no size for a stream of unknown length: " +
             streaming_types()},
        {"$P -r 48000 mac.aiff out", 2,
         "Can't read \"mac.aiff\": its rate of 22254.545 Hz is not a whole number of Hz: give "
         "from, the rate it stands for"},
        {"$P -t wav stereo.8svx out", 2,
         "Can't write \"out\": stereo 8SVX keeps its channels one after the other, which only "
         "8SVX holds (-t 8svx)"},
        {"$P odd.8svx out", 1,
         "Can't read \"odd.8svx\": its stereo BODY is not two halves of one size"},
        {"$P packed.8svx out", 1,
         "Can't read \"packed.8svx\": its 8SVX samples are compressed (Fibonacci-delta), which "
         "pointup does not read: decode it first (sox FILE out.aiff)"},
        {"$P -r 96000 mono.8svx out", 2,
         "Can't write \"out\": 8SVX holds rates of up to 65535 Hz (-t aiff or -t wav holds the "
         "rest)"},
        {"cat first.aiff | $P -r 44100 - out", 1,
         "Can't read \"-\": its sound data comes before its COMM chunk, which a stream cannot "
         "go back to: give it as a file, or rewrite it first (sox FILE out.aiff)"},
        {"$P -t aifc wide.wav out", 2,
         "Can't write \"out\": AIFF holds PCM samples of up to 32 bits (-t wav holds wider "
         "ones)"},
        {"$P -t 8svx -r 48000 in.aiff out", 2,
         "Can't write \"out\": 8SVX holds one channel of 8-bit samples (-t aiff or -t wav holds "
         "the rest)"},
    };
    for (const Case& c : cases) {
        const Result r = sh(c.command);
        EXPECT_EQ(r.status, c.status) << c.command;
        // Joining both streams shows that nothing else was printed on either.
        EXPECT_EQ(r.out + r.err, c.line + "\n") << c.command;
        // The cases share the name "out", so a file left behind by one would make the later ones
        // fail too.
        EXPECT_FALSE(fs::exists(path("out"))) << c.command;
    }
    // A size known from a file goes into a pipe; `from` stands for a rate
    // not whole.
    EXPECT_EQ(sh("$P -r 48000 in.aiff - | cat >piped.aiff").status, 0);
    // A pipe cannot be rewound to fill in a size, so a right FORM size here shows it was known
    // before the samples were written.
    EXPECT_EQ(be32_at(read_bytes(path("piped.aiff")), 4),
              read_bytes(path("piped.aiff")).size() - 8);
    const Result r = sh("$P -r 44100 mac.aiff out.aiff 22254");
    EXPECT_EQ(r.status, 0) << r.out;
    // All four samples are equal, so this checks the count: the step for 22254 to 44100 is 33071,
    // and 262144 / 33071 rounds up to 8 frames.
    EXPECT_BYTES(sound_of(read_bytes(path("out.aiff"))), held(Bytes(4, 1), 22254, 44100, 1));
    // Sound before COMM, in a file: read from where it is, also from
    // standard input opened on the file.
    for (const char* way :
         {"$P -r 44100 first.aiff out.aiff", "$P -r 44100 - out.aiff <first.aiff"}) {
        EXPECT_EQ(sh(way).status, 0) << way;
        EXPECT_BYTES(sound_of(read_bytes(path("out.aiff"))), held(first_audio, 22050, 44100, 4))
            << way;
    }
}

// Each format goes from AIFF to WAV and back at twice the rate each time, with the samples
// compared at both stages. The raw run then has to match the WAV made from the same frames.
TEST_F(AiffTool, AcrossContainersTheSamplesAreTurnedAndStayExact)
{
    // AIFF 16-bit stereo and 24-bit mono (big-endian), 8-bit (signed) to WAV
    // (little-endian, unsigned 8-bit), and back; raw declared big-endian.
    const struct Case {
        std::uint16_t channels, bits;
    } cases[] = {{2, 16}, {1, 24}, {1, 8}, {2, 32}};
    for (const Case& c : cases) {
        const std::size_t bytes = c.bits / 8U;
        const std::size_t frame = c.channels * bytes;
        const Bytes audio = random_bytes(1000 * frame, c.bits);
        write_bytes(
            path("in.aiff"),
            iff_file("AIFF", {{"COMM", comm(c.channels, 1000, c.bits, whole_rate(22050))}}, audio));
        const std::string what =
            std::to_string(c.channels) + " channels of " + std::to_string(c.bits) + " bits";
        ASSERT_EQ(run({"-t", "wav", "-r", "44100", path("in.aiff"), path("out.wav")}).status, 0)
            << what;
        const Bytes wav = read_bytes(path("out.wav"));
        // The bytes are turned within a sample and frames are held whole, so turning first or
        // holding first comes to the same.
        const Bytes wanted = held(reversed(audio, bytes), 22050, 44100, frame);
        // Must come before the comparison: with a shorter file, counting back from the end would
        // run past its beginning.
        ASSERT_GE(wav.size(), wanted.size()) << what;
        EXPECT_BYTES(Bytes(wav.end() - static_cast<std::ptrdiff_t>(wanted.size()), wav.end()),
                     wanted)
            << what;
        ASSERT_EQ(run({"-t", "aiff", "-r", "88200", path("out.wav"), path("back.aiff")}).status, 0)
            << what;
        // The samples were turned on the way out and again on the way back, so the expected bytes
        // come from the original audio, unturned. It is held twice, once for each conversion.
        EXPECT_BYTES(sound_of(read_bytes(path("back.aiff"))),
                     held(held(audio, 22050, 44100, frame), 44100, 88200, frame))
            << what;
        // Raw big-endian frames as the AIFF holds them.
        write_bytes(path("in.raw"), audio);
        ASSERT_EQ(run({"--endian", "big", "-e", "signed", "-c", std::to_string(c.channels), "-b",
                       std::to_string(c.bits), "-t", "wav", path("in.raw"), path("raw.wav"),
                       "22050", "44100"})
                      .status,
                  0)
            << what;
        // The whole files are compared, headers included, so raw frames with their format given by
        // options must lead to the same WAV as the AIFF that states it.
        EXPECT_BYTES(read_bytes(path("raw.wav")), wav) << what;
    }
    // Big-endian 64-bit float (AIFF-C fl64) to WAV's little-endian float.
    const Bytes doubles = random_bytes(std::size_t{16} * 300, 64);
    write_bytes(path("in.aifc"),
                iff_file("AIFC", {{"COMM", comm(2, 300, 64, whole_rate(22050), "fl64")}}, doubles));
    ASSERT_EQ(run({"-t", "wav", "-r", "44100", path("in.aifc"), path("f.wav")}).status, 0);
    const Bytes f = read_bytes(path("f.wav"));
    // The doubles are random bytes and may be any bit pattern, so they are compared as bytes: a
    // value such as a NaN would not equal itself.
    const Bytes turned = held(reversed(doubles, 8), 22050, 44100, 16);
    ASSERT_GE(f.size(), turned.size());
    EXPECT_BYTES(Bytes(f.end() - static_cast<std::ptrdiff_t>(turned.size()), f.end()), turned);
    // --endian is a raw input's; a header that says otherwise is refused.
    const Result r = run({"--endian", "little", "-r", "44100", path("in.aiff"), path("x.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Can't read \"" + path("in.aiff") +
                         "\": its header says 2 channels of 32 bits, signed, big-endian\n");
    // 47 is the length of the expected first line with its newline; text that follows it is left
    // unchecked.
    EXPECT_EQ(run({"--endian", "middle", path("in.raw"), path("x.raw"), "8000"}).out.substr(0, 47),
              "Can't use endian \"middle\": it is little or big\n");
}

// AIFF-C's "sowt" marks little-endian samples, the order WAV uses, so the samples are expected as
// held without any turning.
TEST_F(AiffTool, WavGoesToAifcAsSowtAndBack)
{
    const Bytes audio = random_bytes(4000, 4);
    const Bytes wav = whole_wav(fmt_body(1, 2, 44100, 16), audio);
    write_bytes(path("in.wav"), wav);
    ASSERT_EQ(run({"-t", "aifc", "-r", "48000", path("in.wav"), path("out.aifc")}).status, 0);
    const Bytes out = read_bytes(path("out.aifc"));
    const std::size_t c = find_iff(out, "COMM");
    ASSERT_NE(c, 0U);
    // The plain COMM fields take 2 + 4 + 2 + 10 = 18 bytes, and the compression's four letters
    // come right after them.
    EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(c + 18),
                          out.begin() + static_cast<std::ptrdiff_t>(c + 22)),
              "sowt");
    EXPECT_BYTES(sound_of(out), held(audio, 44100, 48000, 4));
    ASSERT_EQ(run({"-t", "wav", "-r", "96000", path("out.aifc"), path("back.wav")}).status, 0);
    const Bytes back = read_bytes(path("back.wav"));
    EXPECT_BYTES(
        Bytes(back.end() - static_cast<std::ptrdiff_t>(held(sound_of(out), 48000, 96000, 4).size()),
              back.end()),
        held(sound_of(out), 48000, 96000, 4));
}

// The text of the subchunk `id` of the LIST whose body is at `list` (after
// `skip` bytes of it, an ID for labels, a label's ID being `label`), with
// its NULs dropped; "-" where there is none.
std::string sub_text(const Bytes& b, std::size_t list, const char* id, std::uint32_t label = 0)
{
    // `list` points at the body, so the LIST's size is just before it. The walk begins 4 bytes in,
    // past the list type ("adtl" or "INFO").
    const std::size_t end = list + le32(b, list - 4);
    for (std::size_t at = list + 4; at + 8 <= end;) {
        const std::size_t size = le32(b, at + 4);
        const bool named = std::equal(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
        const std::size_t skip = label != 0 ? 4 : 0;
        // With `label` 0 the first subchunk of that name will do. Otherwise its body opens with a
        // cue point ID that has to match, and `skip` keeps those 4 bytes out of the text.
        if (named && (label == 0 || le32(b, at + 8) == label)) {
            std::string t(b.begin() + static_cast<std::ptrdiff_t>(at + 8 + skip),
                          b.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
            return t.substr(0, t.find('\0'));
        }
        at += 8 + size + size % 2;
    }
    return "-";
}

// The body of the IFF chunk `id` as text.
std::string iff_text(const Bytes& b, const char* id)
{
    const std::size_t at = find_iff(b, id);
    // The text is taken at its full stated size, so a NUL carried over from a WAV string would
    // show up in a comparison. The "-" makes a missing chunk visible when several texts are
    // joined.
    return at == 0 ? "-"
                   : std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                                 b.begin() + static_cast<std::ptrdiff_t>(at + be32_at(b, at - 4)));
}

// Checks what WAV, AIFF and 8SVX each have a place for: markers, loops, the note and texts.
// Positions are moved at every conversion, so the expected values chain the rule once for each
// step. Later parts read files that earlier ones wrote, so the order matters.
TEST_F(AiffTool, MetadataMapsAcrossFamilies)
{
    // A WAV of 3000 frames: cue points 5 (at 1000, "attack") and 9 (at
    // 2000), a sampler chunk of note 64 looping 2000..2899 forward, and
    // the four texts. Into AIFF by file and pipe, then back into WAV.
    const Bytes cue = cue_body({{5, 1000}, {9, 2000}});
    Bytes labels{'a', 'd', 't', 'l'};
    Bytes labl;
    // A label's body starts with the ID of its cue point, 5, little-endian.
    put(labl, 5, 4);
    labl.insert(labl.end(), {'a', 't', 't', 'a', 'c', 'k', 0});
    chunk(labels, "labl", labl);
    Bytes smpl;
    // The third value is the period of a frame at 44100 Hz, 22676 ns. The eighth counts one loop,
    // whose fields start at the tenth: cue point 9, type 0 (forward), first frame 2000 and last
    // frame 2899, which is still played.
    for (const std::uint32_t v :
         {0U, 0U, 22676U, 64U, 0U, 0U, 0U, 1U, 0U, 9U, 0U, 2000U, 2899U, 0U, 0U})
        put(smpl, v, 4);
    Bytes info{'I', 'N', 'F', 'O'};
    chunk(info, "INAM", {'B', 'e', 'l', 'l', 0});
    chunk(info, "IART", {'S', 'o', 'm', 'e', 'o', 'n', 'e', 0});
    chunk(info, "ICOP", {'(', 'C', ')', ' ', '2', '0', '2', '6', 0});
    chunk(info, "ICMT", {'r', 'u', 'n', 's', 0});
    const Bytes audio = random_bytes(std::size_t{3000} * 2, 27);
    write_bytes(
        path("in.wav"),
        whole_wav(fmt_body(1, 1, 44100, 16), audio,
                  {false, {{"cue ", cue}, {"LIST", labels}, {"smpl", smpl}, {"LIST", info}}, {}}));
    const auto at48 = [](std::uint64_t k) { return first_holding(k, 44100, 48000); };
    for (const char* way :
         {"$P -t aiff -r 48000 in.wav out.aiff", "cat in.wav | $P -t aiff -r 48000 - out.aiff"}) {
        const Result r = sh(way);
        ASSERT_EQ(r.status, 0) << way << ": " << r.out;
        const Bytes out = read_bytes(path("out.aiff"));
        // WAV's samples are little-endian and AIFF's big-endian, so each pair of bytes is expected
        // swapped.
        EXPECT_BYTES(sound_of(out), held(reversed(audio, 2), 44100, 48000, 2)) << way;
        // Markers 1 and 2 for the cue points, 3 added at the loop's end
        // (2899 + 1); the loop's start is marker 2's frame.
        const std::size_t m = find_iff(out, "MARK");
        ASSERT_NE(m, 0U) << way;
        EXPECT_EQ(out[m + 1], 3) << way;
        // A marker is 2 bytes of ID, 4 of frame and a counted name padded to an even length.
        // "attack" takes 1 + 6 + 1, making 14 in all, and an empty name 1 + 1, making 8. The
        // frames are 1089, 2177 and 3157; cue IDs 5 and 9 are not kept.
        const struct Marker {
            std::size_t at;
            unsigned id;
            std::uint64_t frame;
            std::string name;
        } markers[] = {{m + 2, 1, at48(1000), "attack"},
                       {m + 2 + 14, 2, at48(2000), ""},
                       {m + 2 + 14 + 8, 3, at48(2900), ""}};
        for (const Marker& k : markers) {
            EXPECT_EQ(out[k.at + 1], k.id) << way;
            EXPECT_EQ(be32_at(out, k.at + 2), k.frame) << way << ", marker " << k.id;
            EXPECT_EQ(
                std::string(out.begin() + static_cast<std::ptrdiff_t>(k.at + 7),
                            out.begin() + static_cast<std::ptrdiff_t>(k.at + 7 + out[k.at + 6])),
                k.name)
                << way;
        }
        const std::size_t inst = find_iff(out, "INST");
        ASSERT_NE(inst, 0U) << way;
        EXPECT_EQ(out[inst], 64) << way;
        // The sustain loop: play mode 1 (forward), from marker 2 to marker 3.
        EXPECT_BYTES(Bytes(out.begin() + static_cast<std::ptrdiff_t>(inst + 8),
                           out.begin() + static_cast<std::ptrdiff_t>(inst + 14)),
                     (Bytes{0, 1, 0, 2, 0, 3}))
            << way;
        EXPECT_EQ(iff_text(out, "NAME") + "|" + iff_text(out, "AUTH") + "|" +
                      iff_text(out, "(c) ") + "|" + iff_text(out, "ANNO"),
                  "Bell|Someone|(C) 2026|runs")
            << way;
        if (have("sndfile-info")) {
            EXPECT_EQ(doubts("out.aiff"), "") << way;
        }
    }
    // Back: cue points at the markers, the loop's last frame the one before
    // its end marker, the note, the texts, the period at 48000 Hz.
    ASSERT_EQ(sh("$P -t wav -r 96000 out.aiff back.wav").status, 0);
    const Bytes back = read_bytes(path("back.wav"));
    // Two conversions, so two roundings in their order: 1000 goes to 1089 at 48000 Hz and to 2178
    // at 96000 Hz. Going straight from 44100 to 96000 could give another frame.
    const auto at96 = [&](std::uint64_t k) { return first_holding(at48(k), 48000, 96000); };
    const std::size_t c = find_chunk(back, "cue ");
    ASSERT_NE(c, 0U);
    ASSERT_EQ(le32(back, c), 3U);
    for (std::size_t j = 0; j < 3; ++j) {
        const std::uint64_t k = j == 0 ? 1000 : j == 1 ? 2000 : 2900;
        EXPECT_EQ(le32(back, c + 4 + 24 * j), j + 1);
        // A cue point has 24 bytes, the last 4 of them its frame, after the count of 4 that opens
        // the chunk.
        EXPECT_EQ(le32(back, c + 4 + 24 * j + 20), at96(k)) << "cue point " << j + 1;
    }
    const std::size_t adtl = find_chunk(back, "LIST", "adtl");
    ASSERT_NE(adtl, 0U);
    EXPECT_EQ(sub_text(back, adtl, "labl", 1), "attack");
    const std::size_t sm = find_chunk(back, "smpl");
    ASSERT_NE(sm, 0U);
    // A frame's period at 48000 Hz in whole nanoseconds, rounded, then at
    // the new rate as the WAV room moves periods: t * 48000 / 96000.
    EXPECT_EQ(le32(back, sm + 8), (1000000000U + 24000) / 48000 * 48000 / 96000);
    EXPECT_EQ(le32(back, sm + 12), 64U);
    EXPECT_EQ(le32(back, sm + 28), 1U);
    EXPECT_EQ(le32(back, sm + 36), 2U); // the cue point at its start
    EXPECT_EQ(le32(back, sm + 36 + 4), 0U);
    EXPECT_EQ(le32(back, sm + 36 + 8), at96(2000));
    // AIFF's end marker is the frame after the loop, WAV's end is the last one played: 6314 - 1 =
    // 6313.
    EXPECT_EQ(le32(back, sm + 36 + 12), at96(2900) - 1);
    const std::size_t i = find_chunk(back, "LIST", "INFO");
    ASSERT_NE(i, 0U);
    EXPECT_EQ(sub_text(back, i, "INAM") + "|" + sub_text(back, i, "IART") + "|" +
                  sub_text(back, i, "ICOP") + "|" + sub_text(back, i, "ICMT"),
              "Bell|Someone|(C) 2026|runs");
    if (have("sndfile-info")) {
        EXPECT_EQ(doubts("back.wav"), "");
    }

    // 8SVX's repeat part is a forward loop: into WAV and AIFF, and back.
    const Bytes bytes = random_bytes(3000, 28);
    Bytes svx = iff_file_8svx(vhdr(1000, 2000, 8363), bytes);
    write_bytes(path("in.8svx"), svx);
    const auto at22 = [](std::uint64_t k) { return first_holding(k, 8363, 22050); };
    ASSERT_EQ(sh("$P -t wav -r 22050 in.8svx l.wav && $P -t aiff -r 22050 in.8svx l.aiff").status,
              0);
    const Bytes lw = read_bytes(path("l.wav"));
    const std::size_t ls = find_chunk(lw, "smpl");
    ASSERT_NE(ls, 0U);
    EXPECT_EQ(le32(lw, ls + 28), 1U);
    EXPECT_EQ(le32(lw, ls + 36 + 8), at22(1000));
    // The repeat part runs to the end of the sound, so the loop's last frame is the last of all:
    // 7910 - 1.
    EXPECT_EQ(le32(lw, ls + 36 + 12), at22(3000) - 1);
    const Bytes la = read_bytes(path("l.aiff"));
    const std::size_t lm = find_iff(la, "MARK");
    ASSERT_NE(lm, 0U);
    EXPECT_EQ(be32_at(la, lm + 2 + 2), at22(1000));
    // The first marker has no name and takes 8 bytes. The end marker keeps 7910 itself, without
    // the 1 taken off for WAV.
    EXPECT_EQ(be32_at(la, lm + 2 + 8 + 2), at22(3000));
    EXPECT_EQ(la[find_iff(la, "INST") + 9], 1); // forward
    // And a forward loop into 8SVX: its start ends the one-shot part. One
    // played forward and back has no counterpart: all one-shot.
    for (const char* from : {"l.wav", "l.aiff"}) {
        ASSERT_EQ(sh(std::string("$P -t 8svx -r 44100 ") + from + " l.8svx").status, 0) << from;
        const Bytes l = read_bytes(path("l.8svx"));
        const std::size_t v = find_iff(l, "VHDR");
        const auto at44 = [&](std::uint64_t k) { return first_holding(at22(k), 22050, 44100); };
        // The step is exactly half a frame, so 2637 doubles to 5274 and the repeat part is 15820 -
        // 5274 = 10546.
        EXPECT_EQ(be32_at(l, v), at44(1000)) << from;
        EXPECT_EQ(be32_at(l, v + 4), at44(3000) - at44(1000)) << from;
        if (have("sndfile-info")) {
            EXPECT_EQ(doubts("l.8svx"), "") << from;
        }
    }
    Bytes alternating = read_bytes(path("l.wav"));
    // The loop's type follows its 4-byte ID, and 1 stands for alternating. Only this byte is
    // changed, so the different result comes from it.
    alternating[ls + 36 + 4] = 1;
    write_bytes(path("alt.wav"), alternating);
    // Equal rates make the step 65536 and leave every frame in place, so the one-shot part must be
    // the 7910 frames of l.wav and the repeat part 0.
    ASSERT_EQ(sh("$P -t 8svx alt.wav alt.8svx 22050 22050").status, 0);
    const Bytes alt = read_bytes(path("alt.8svx"));
    EXPECT_EQ(be32_at(alt, find_iff(alt, "VHDR")), at22(3000));
    EXPECT_EQ(be32_at(alt, find_iff(alt, "VHDR") + 4), 0U);
}

#endif

} // namespace

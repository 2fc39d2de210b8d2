// The built tool by the exact rule: raw and WAV through files and pipes
// against the rule in integers, the header's rate and cue points, and
// FFmpeg's point settings byte for byte.
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <string>

namespace {

// The tests put input into the fixture's folder, run the built tool with --exact and check its
// exit status along with what it wrote or printed. Expected audio comes from exact_form, computed
// apart from the tool, or in the last test from another converter given the same WAV file. Rates
// are positional arguments for raw input, while for WAV the header gives the input rate and -r the
// output rate.
class ExactTool : public Tool {};

TEST_F(ExactTool, RawFollowsTheRuleUpAndDownThroughFilesAndPipes)
{
    // `frame` has to agree with the options, channels times bytes per sample: 3 channels of 24
    // bits make 9. Without -b a sample is one byte, so "-c 2" alone gives 2.
    const struct Case {
        std::int64_t from, to;
        std::vector<std::string> options;
        std::size_t frame;
    } cases[] = {
        {8000, 44100, {}, 1},
        {44100, 48000, {"-c", "2", "-b", "16"}, 4},
        {44100, 48001, {"-c", "3", "-b", "24"}, 9},
        {48000, 8000, {"-c", "2", "-b", "16"}, 4},
        {44100, 8363, {}, 1},
        {2, 3, {"-b", "64"}, 8},
        {65536, 1, {}, 1},
        {22050, 22050, {"-c", "2"}, 2},
    };
    for (const Case& c : cases) {
        // An odd length leaves a fraction to round up: 3001 frames from 8000 to 44100 come to
        // 16543.01, so 16544 outputs, and 65536 to 1 still gives one.
        const Bytes input = random_bytes(3001 * c.frame, static_cast<std::uint64_t>(c.to));
        write_bytes(path("in.raw"), input);
        const Bytes wanted = exact_form(input, c.from, c.to, c.frame);
        const std::string rates = std::to_string(c.from) + " " + std::to_string(c.to);
        std::vector<std::string> args{"--exact"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string options;
        // The shell splits this string into words again, so an option here can't hold spaces or
        // shell characters.
        for (const std::string& o : args)
            options += o + " ";
        args.insert(args.end(), {path("in.raw"), path("out.raw"), std::to_string(c.from),
                                 std::to_string(c.to)});
        const Result file = run(args);
        EXPECT_EQ(file.status, 0) << rates << ": " << file.out;
        EXPECT_BYTES(read_bytes(path("out.raw")), wanted) << rates << ", file to file";
#ifndef _WIN32
        const Result pipe = sh("cat in.raw | $P " + options + "- - " + rates + " | cat >piped.raw");
        EXPECT_EQ(pipe.status, 0) << rates << ": " << pipe.out;
        EXPECT_BYTES(read_bytes(path("piped.raw")), wanted) << rates << ", pipe to pipe";
#endif
    }
}

TEST_F(ExactTool, RatesOutsideTheRangeAreRefusedBeforeAnyFileIsTouched)
{
    // The input exists, so the rates are the only reason left to refuse.
    write_bytes(path("in.raw"), Bytes{1, 2});
    // One step past the 65536 ratio in both directions, then a zero on either side.
    for (const std::vector<std::string>& rates :
         {std::vector<std::string>{"1", "65537"}, {"65537", "1"}, {"0", "8000"}, {"8000", "0"}}) {
        const Result r = run({"--exact", path("in.raw"), path("new.raw"), rates[0], rates[1]});
        EXPECT_EQ(r.status, 2) << rates[0] << " " << rates[1];
        EXPECT_EQ(r.out, "Can't convert from " + rates[0] + " to " + rates[1] +
                             " exactly: need 0 < from <= to <= 65536 * from, or for the exact rule "
                             "rates above 0, each at most 65536 times the other\n" +
                             USAGE);
        EXPECT_FALSE(fs::exists(path("new.raw")));
    }
}

TEST_F(ExactTool, WavTakesTheOutputRateAndMovesCuePointsByTheRule)
{
    // 16-bit stereo at 44100 Hz, a cue point at frame 1000 and one at 2999.
    const Bytes audio = random_bytes(std::size_t{3000} * 4, 44100);
    const Bytes cue = cue_body({{1000, 1000}, {2999, 2999}}); // named by their frames
    write_bytes(path("in.wav"),
                whole_wav(fmt_body(1, 2, 44100, 16), audio, {false, {{"cue ", cue}}, {}}));
    for (const std::int64_t to : {48000, 96000, 8000, 8363}) {
        const Result r =
            run({"--exact", "-r", std::to_string(to), path("in.wav"), path("out.wav")});
        ASSERT_EQ(r.status, 0) << to << ": " << r.out;
        const Bytes out = read_bytes(path("out.wav"));
        const std::size_t fmt = find_chunk(out, "fmt ");
        const std::size_t data = find_chunk(out, "data");
        const std::size_t points = find_chunk(out, "cue ");
        // find_chunk gives the offset of a chunk's body, with 0 for absent; the size field is the
        // 4 bytes before it.
        ASSERT_TRUE(fmt != 0 && data != 0 && points != 0) << to;
        EXPECT_EQ(le32(out, fmt + 4), to);
        const Bytes wanted = exact_form(audio, 44100, to, 4);
        EXPECT_EQ(le32(out, data - 4), wanted.size()) << to;
        EXPECT_BYTES(Bytes(out.begin() + static_cast<std::ptrdiff_t>(data),
                           out.begin() + static_cast<std::ptrdiff_t>(data + wanted.size())),
                     wanted)
            << to;
        // The first output frame that holds frame k: ceil(k * to / 44100).
        for (std::size_t i = 0; i < 2; ++i) {
            const std::int64_t k = i == 0 ? 1000 : 2999;
            // Adding 44099 rounds the division up. For k = 1000 at 48000 Hz, 1088.4 becomes 1089,
            // and output 1089 reads frame 1000 where 1088 still reads 999. Going down, frame k may
            // be dropped, and this is then the first output past it.
            const auto holding = static_cast<std::uint32_t>((k * to + 44099) / 44100);
            // The body is a 4-byte count, then 24 bytes a point; the position at byte 4 and the
            // sample offset at byte 20 must both move.
            EXPECT_EQ(le32(out, points + 4 + 24 * i + 4), holding) << to << ", cue " << k;
            EXPECT_EQ(le32(out, points + 4 + 24 * i + 20), holding) << to << ", cue " << k;
        }
    }
}

#ifndef _WIN32
TEST_F(ExactTool, MatchesFfmpegsPointSettingsByteForByte)
{
    NEED_MAKERS();
    for (const auto& [from, to] : {std::pair{44100, 96000}, {8000, 44100}, {22050, 48000}}) {
        const std::string rates = std::to_string(from) + " -> " + std::to_string(to);
        // One filter tap, a single phase and no interpolation make the resampler repeat or drop
        // frames without blending them. -t raw leaves out the header, to match s16le.
        const Result r = sh("sox -n -r " + std::to_string(from) +
                            " -b 16 -c 2 in.wav synth 1 whitenoise && "
                            "ffmpeg -v error -y -i in.wav -af aresample=" +
                            std::to_string(to) +
                            ":filter_size=1:phase_shift=0:linear_interp=0 -f s16le -c:a "
                            "pcm_s16le theirs.raw && $P --exact -t raw -r " +
                            std::to_string(to) + " in.wav ours.raw");
        ASSERT_EQ(r.status, 0) << rates << ": " << r.out;
        const Bytes theirs = read_bytes(path("theirs.raw"));
        // One second of 4-byte frames, so a reference cut short can't pass as a match.
        EXPECT_EQ(theirs.size(), static_cast<std::size_t>(to) * 4) << rates;
        EXPECT_BYTES(read_bytes(path("ours.raw")), theirs) << rates;
    }
}
#endif

} // namespace

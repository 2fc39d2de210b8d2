// Command-line tests: arguments, rates, opening, refusals, removal, odd paths and sizes.
#include "cli.hpp"
#include "kernels.hpp"
#include "pump.hpp"
#include "scripted_io.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using app::IN_BLOCK;
using app::parse_rate;
using app::Rate;

// The built tool, in a fresh folder.
class CommandLine : public Tool {};

// Each text is checked for three results: the Hz, cut toward zero and held to the 32-bit range;
// whether the number was a whole count of Hz; and whether digits follow the part that was read. So
// "11.0251k", which is 11025.1 Hz, gives 11025 and not whole, and "44,1k" stops at the comma with
// 44 and a trailing number.
TEST(ParseRate, ReadsLikeStrtolSaturatedTo32BitsWithFractionsAndKilohertz)
{
    // The lowest value is written -2147483647 - 1 because 2147483648 does not fit in a 32-bit int,
    // so negating it would not be an int expression.
    const struct Case {
        const char* text;
        std::int32_t expected;
        bool whole;
        // Defaults to false, so just the rows with digits left over name it.
        bool trailing_number = false;
    } cases[] = {
        {"44100", 44100, true},
        {"  \t8000", 8000, true},
        {"+22050", 22050, true},
        {"-8000", -8000, true},
        {"44100Hz", 44100, true},
        {"", 0, true},
        {"Hz", 0, true},
        {"+", 0, true},
        {"- 5", 0, true, true},
        {"0x10", 0, true, true},
        {"007", 7, true},
        {"2147483647", 2147483647, true},
        {"2147483648", 2147483647, true},
        {"4294967296", 2147483647, true},
        {"99999999999999999999999", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"-2147483649", -2147483647 - 1, true},
        {"-99999999999999999999999", -2147483647 - 1, true},
        // Fractions and kHz.
        {"8k", 8000, true},
        {"44.1k", 44100, true},
        {"22.05k", 22050, true},
        {"44.1kHz", 44100, true},
        {"8000.0", 8000, true},
        {"48.000k", 48000, true},
        {"11.025000k", 11025, true},
        {"-8k", -8000, true},
        {"3000000k", 2147483647, true},
        {"44.1", 44, false},
        {"8000.5", 8000, false},
        {"11.0251k", 11025, false},
        // Units and blanks after the number are ignored; digits are not.
        {"44100 Hz", 44100, true},
        {"44,1k", 44, true, true},
        {"1e5", 1, true, true},
        {"=44100", 0, true, true},
        {"8000 44100", 8000, true, true},
    };
    for (const Case& c : cases) {
        const Rate r = parse_rate(c.text);
        EXPECT_EQ(r.hz, c.expected) << '"' << c.text << '"';
        EXPECT_EQ(r.whole, c.whole) << '"' << c.text << '"';
        EXPECT_EQ(r.trailing_number, c.trailing_number) << '"' << c.text << '"';
    }
}

// Status 2 with exactly the usage text on standard output, for 0, 1, 2 and 5 arguments. The
// folder's listing shows that no output was created.
TEST_F(CommandLine, WrongArgumentCountPrintsUsageAndTouchesNothing)
{
    // A raw input needs its rate: two arguments are too few for it.
    write_bytes(path("in.raw"), {1, 2, 3});
    const std::vector<std::vector<std::string>> calls{
        {}, {"in.raw"}, {"in.raw", "out.raw"}, {"in.raw", "out.raw", "8000", "44100", "x"}};
    for (const auto& args : calls) {
        // Rates and the extra "x" become paths too. That does no harm here, since the number of
        // arguments alone has to refuse the call.
        std::vector<std::string> full;
        for (const auto& a : args)
            full.push_back(path(a));
        const Result r = run(full);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, USAGE);
        EXPECT_EQ(listing(), std::vector<std::string>{"in.raw"});
        EXPECT_BYTES(read_bytes(path("in.raw")), (Bytes{1, 2, 3}));
    }
}

// Help is a success, status 0, and begins with the same text that a wrong call prints. The
// options, and one rate in kHz, may stand anywhere in it.
TEST_F(CommandLine, HelpPrintsUsageAndTheOptions)
{
    for (const char* flag : {"-h", "--help"}) {
        const Result r = run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out.substr(0, USAGE.size()), USAGE);
        for (const char* option :
             {"--rate", "--channels", "--bits", "--type", "--raw", "--kernel", "44.1k"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// Each row runs the tool on the same 1000 bytes and compares the output with closed_form at the
// row's step. A rate read wrongly gives another step and so other bytes.
TEST_F(CommandLine, ConvertsAtEverySpellingOfTheRates)
{
    // The steps, floor(from * 65536 / to), worked out by hand.
    const Bytes input = all_values(1000);
    write_bytes(path("in.raw"), input);
    // 22050 to 48000 gives 30105.6, cut to 30105. 32768 to 2147483647 is 2^31 over 2^31 - 1, so
    // the step is 1, the smallest there is. "99999999999" saturates to 2147483647, which makes the
    // rates equal and the step 65536.
    const struct Case {
        std::vector<std::string> options;
        std::vector<std::string> rates;
        std::int64_t step;
    } cases[] = {
        {{}, {"8000"}, 11888}, // to defaults to 44100
        {{}, {"8000", "44100"}, 11888},
        {{}, {"44100", "48000"}, 60211},
        {{}, {"22050", "22050"}, 65536},
        {{}, {" +11025", "22050Hz"}, 32768},
        {{"-r", "44.1k"}, {"8000"}, 11888},
        {{"-r44100"}, {"8000", "44100"}, 11888},
        {{"--rate=48k"}, {"22.05k"}, 30105},
        {{}, {"8k", "44.1k"}, 11888},
        {{}, {"22.05k", "48kHz"}, 30105},
        {{}, {"8000.0", "11.025k"}, 47554},
        {{}, {"1", "65536"}, 1},
        {{}, {"65535", "65536"}, 65535},
        {{}, {"32768", "2147483647"}, 1},
        {{}, {"2147483647", "2147483647"}, 65536},
        {{}, {"+2147483647", "99999999999"}, 65536},
        {{}, {"2147483647", "2147483647Hz"}, 65536},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(path("in.raw"));
        args.push_back(path("out.raw"));
        // Options go before the two paths and rates after them, the order of the usage. out.raw is
        // the same file for all rows, so each run also replaces the output of the one before.
        args.insert(args.end(), c.rates.begin(), c.rates.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << c.rates[0] << ": " << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, c.step)) << c.rates[0];
    }
    // Checked once after all the runs: none of them wrote to its input.
    EXPECT_BYTES(read_bytes(path("in.raw")), input);
}

// The expected rate is computed from the semitones and compared with the rate in the header of the
// WAV file the tool wrote, then the same is done with a rate that comes from an input header. The
// refusals close the test.
TEST_F(CommandLine, RatesInSemitonesAreTheNearestWholeHz)
{
    // The output rate from * 2^(n / 12), rounded to the nearest Hz (halves
    // up), worked out here in double: the tool writes it into a WAV header.
    // 8363 up a fifth is 12530.34 Hz, which rounds to 12530.
    ASSERT_EQ(std::lround(8363 * std::pow(2.0, 7 / 12.0)), 12530);
    write_bytes(path("in.raw"), all_values(64));
    // "IN" and "OUT" stand for paths that exist just while the fixture runs; the loop below puts
    // them in. The third row gives the interval both as -r and as the last argument, which is
    // allowed because the two agree.
    const struct Case {
        std::vector<std::string> args;
        std::int32_t from;
        double semitones;
    } cases[] = {
        {{"-t", "wav", "-r", "+7st", "IN", "OUT", "8363"}, 8363, 7},
        {{"-t", "wav", "IN", "OUT", "8363", "+7st"}, 8363, 7},
        {{"-t", "wav", "-r", "+12st", "IN", "OUT", "8000", "+12st"}, 8000, 12},
        {{"-t", "wav", "-r", "+3.5st", "IN", "OUT", "22050"}, 22050, 3.5},
        {{"-t", "wav", "-r", "+0.01st", "IN", "OUT", "44100"}, 44100, 0.01},
        {{"--exact", "-t", "wav", "-r", "-12st", "IN", "OUT", "44100"}, 44100, -12},
        {{"--exact", "-t", "wav", "-r", "-7.25st", "IN", "OUT", "48000"}, 48000, -7.25},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "IN" ? path("in.raw") : a == "OUT" ? path("out.wav") : a);
        const Result r = run(args);
        // An assertion, because after a failed run out.wav could still be the previous row's file
        // and its rate would be read as this row's.
        ASSERT_EQ(r.status, 0) << c.args[3] << ": " << r.out;
        const Bytes out = read_bytes(path("out.wav"));
        // The rate is four bytes at offset 24, so the file must hold at least 28 before le32 reads
        // it.
        ASSERT_GE(out.size(), 28U);
        const auto rate = static_cast<std::int32_t>(le32(out, 24));
        EXPECT_EQ(rate, std::lround(c.from * std::pow(2.0, c.semitones / 12.0)))
            << c.from << " by " << c.semitones << " semitones";
    }
    // From a WAV header's rate, and the refusals.
    const Result made = run({"-t", "wav", path("in.raw"), path("in.wav"), "8363", "8363"});
    // Equal rates wrap the raw bytes into a WAV file whose header says 8363 Hz. The next run is
    // given no input rate, so its fifth has to start from that header.
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_EQ(run({"-r", "+7st", path("in.wav"), path("up.wav")}).status, 0);
    const Bytes up = read_bytes(path("up.wav"));
    EXPECT_EQ(le32(up, 24), 12530U);
    // 200 semitones are 16.7 octaves, over the limit of 16. Down 7 from 8000 is 5339.4, shown
    // rounded in the refusal of a rate below the input's. Up 7 from 8000 is 11986, which
    // contradicts the 16000 also given.
    const struct Refused {
        std::vector<std::string> args;
        std::string line;
    } refused[] = {
        {{"-r", "+200st", path("in.raw"), path("o.raw"), "8000"},
         "Can't use rate \"+200st\": it changes the rate by more than 16 octaves"},
        {{"-r", "-7st", path("in.raw"), path("o.raw"), "8000"},
         "Can't upsample from 8000 to 5339: need 0 < from <= to <= 65536 * from, or for the "
         "exact rule rates above 0, each at most 65536 times the other (--exact converts down "
         "too)"},
        {{"-r", "+7st", path("in.raw"), path("o.raw"), "8000", "16000"},
         "Can't use rate \"+7st\": it differs from the output rate given"},
    };
    for (const Refused& c : refused) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.out, c.line + "\n" + USAGE);
        // No row leaves an output behind, so the refusals come before it is created.
        EXPECT_FALSE(fs::exists(path("o.raw")));
    }
}

// The report of -v goes to standard error and leaves standard output empty, while --info prints on
// standard output. Both texts are compared whole, so a change of wording in the tool must be made
// here too.
TEST_F(CommandLine, VerboseSaysWhatWasDoneAndInfoWhatIsThere)
{
    // 1000 frames of 16-bit mono at 8000 Hz with cue points at 0, 7 and 999,
    // to 44100 Hz: step floor(8000 * 65536 / 44100) = 11888, 5513 frames out
    // (ceil(1000 * 65536 / 11888)), cue point k to ceil(k * 65536 / 11888).
    const std::int64_t step = exact_step(8000, 44100);
    ASSERT_EQ(step, 11888);
    // The cue pairs are an id and a frame. Frames 0, 7 and 999 are the first, one near the start
    // and the last of the 1000.
    write_bytes(path("in.wav"),
                whole_wav(fmt_body(1, 1, 8000, 16), all_values(2000),
                          {false, {{"cue ", cue_body({{1, 0}, {2, 7}, {3, 999}})}}, {}}));
    const Result r = run({"-v", "-r", "44100", path("in.wav"), path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Adding step - 1 before the division rounds up. Frame 7 gives 458752 / 11888 = 38.6, so 39;
    // frame 999 gives 5508; frame 0 stays 0.
    const auto moved = [step](std::int64_t k) {
        return std::to_string((k * 65536 + step - 1) / step);
    };
    // The kernel's name is asked of the library because it depends on the CPU the test runs on.
    EXPECT_EQ(r.err, "read \"" + path("in.wav") +
                         "\": wav, signed 16-bit little-endian, 1 channel, 8000 Hz, 1000 frames\n"
                         "wrote \"" +
                         path("out.wav") +
                         "\": wav, signed 16-bit little-endian, 1 channel, 44100 Hz, 5513 frames\n"
                         "rule: the 16.16 step 11888, output frame i is input frame floor(i * "
                         "11888 / 65536), by " +
                         std::string(pointup::best_kernel(2).name) +
                         "\n"
                         "marker 1 \"\": frame 0 -> " +
                         moved(0) +
                         "\n"
                         "marker 2 \"\": frame 7 -> " +
                         moved(7) +
                         "\n"
                         "marker 3 \"\": frame 999 -> " +
                         moved(999) + "\n");
    // --info: each file as -v states its input, a refusal for one that is
    // refused, nothing written; the status the worst file's.
    write_bytes(path("bad.wav"), wav_file({{"fmt ", fmt_body(2, 1, 8000, 4)}}, 0));
    // Two channels of 16 bits are 4 bytes a frame, so 12 bytes are 3 frames. The -c and -b given
    // below describe this raw file; in.wav keeps the one channel its header states.
    write_bytes(path("in.raw"), all_values(12));
    const Result i =
        run({"--info", "-c", "2", "-b", "16", path("in.wav"), path("bad.wav"), path("in.raw")});
    // The refused file in the middle sets the status but does not stop the raw file after it from
    // being described.
    EXPECT_EQ(i.status, 1);
    EXPECT_EQ(i.out,
              "read \"" + path("in.wav") +
                  "\": wav, signed 16-bit little-endian, 1 channel, 8000 Hz, 1000 frames\n"
                  "Can't read \"" +
                  path("bad.wav") +
                  "\": its WAV format 0x0002 is compressed or unknown\n"
                  "read \"" +
                  path("in.raw") +
                  "\": raw, signed 16-bit little-endian, 2 channels, no rate said, 3 frames\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"bad.wav", "in.raw", "in.wav", "out.wav"}));
}

// Runs a folder conversion first with -f, then without it over a partly filled folder, and last
// with calls that are refused. The later parts rely on the files the earlier ones left.
TEST_F(CommandLine, ManyInputsGoIntoAFolderNoneOverwritten)
{
    // -d: each input under its own name in the folder, as one conversion of
    // it alone gives it; an existing output refused without -f (the others
    // go on), two inputs of one name refused before anything is written.
    fs::create_directory(path("a"));
    fs::create_directory(path("b"));
    const std::vector<std::string> inputs{path("a/x.wav"), path("a/y.wav"), path("b/z.wav")};
    // Lengths and seeds differ from file to file, so outputs swapped between inputs would not
    // match.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        write_bytes(inputs[i], whole_wav(fmt_body(1, 1, 8000, 8), random_bytes(500 + i, i)));
    // The reference for each input is a conversion of that file alone, made before the folder is
    // used.
    std::vector<Bytes> wanted;
    for (const std::string& in : inputs) {
        ASSERT_EQ(run({"-r", "16k", in, path("one.wav")}).status, 0);
        wanted.push_back(read_bytes(path("one.wav")));
    }
    const std::vector<std::string> names{"x.wav", "y.wav", "z.wav"};
    // One job and three must give the same files. The second round finds the outputs of the first
    // in place, so it also tests -f.
    for (const char* jobs : {"1", "3"}) {
        std::vector<std::string> args{"-f", "-j", jobs, "-r", "16k", "-d", path("out")};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << jobs << ": " << r.out;
        EXPECT_EQ(listing(path("out")), names);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_BYTES(read_bytes(path("out/" + names[i])), wanted[i]) << names[i];
    }
    // The folder now holds x.wav from the run before, a marked y.wav and no z.wav: two refusals
    // and one conversion are due.
    write_bytes(path("out/y.wav"), {'k', 'e', 'e', 'p'});
    fs::remove(path("out/z.wav"));
    std::vector<std::string> again{"-r", "16k", "-d", path("out")};
    again.insert(again.end(), inputs.begin(), inputs.end());
    again.push_back(path("missing.wav"));
    // With the missing file last, the lines come in the order of the inputs. z.wav is converted
    // between the refusals, so status 1 does not mean that nothing was written.
    Result r = run(again);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + path("out/x.wav") + "\": it exists (-f overwrites it)\n" +
                         "Can't open \"" + path("out/y.wav") +
                         "\": it exists (-f overwrites it)\n" + "Can't open \"" +
                         path("missing.wav") + "\"\n");
    EXPECT_BYTES(read_bytes(path("out/y.wav")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_BYTES(read_bytes(path("out/z.wav")), wanted[2]);
    // -t names the extension; one name twice, and -j 0, are refused first.
    write_bytes(path("b/x.wav"), read_bytes(inputs[0]));
    // The inputs come from different folders but both become x.raw. Neither is converted and the
    // folder itself is not created.
    r = run({"-t", "raw", "-r", "16k", "-d", path("two"), inputs[0], path("b/x.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Can't write \"" + path("two/x.raw") +
                         "\": two inputs would both be written there\n");
    EXPECT_FALSE(fs::exists(path("two")));
    // A bad option value is a fault of the call as a whole, so here the usage text follows the
    // message.
    r = run({"-j", "0", "-d", path("two"), inputs[0]});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Can't use jobs \"0\": jobs are 1 to 1024\n" + USAGE);
    r = run({"-t", "raw", "-r", "16k", "-d", path("raw"), inputs[0]});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listing(path("raw")), std::vector<std::string>{"x.raw"});
    // Each file's refusal is its one line, without the usage text: a raw
    // input with no rate, rates outside the rule.
    write_bytes(path("a/n.raw"), Bytes(8, 1));
    // Status 2 as for a wrong call, although the message is about one file.
    r = run({"-d", path("raw"), path("a/n.raw")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Can't read \"" + path("a/n.raw") +
                         "\": it is raw audio, whose rate it does not say: give from\n");
    r = run({"-r", "4000", "-d", path("down"), inputs[0]});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Can't upsample from 8000 to 4000: need 0 < from <= to <= 65536 * from, or "
                     "for the exact rule rates above 0, each at most 65536 times the other "
                     "(--exact converts down too)\n");
}

// Asks the library which kernels start on this CPU, then holds the tool to that list three ways:
// by converting with each, by --kernels, and by the refusal of an unknown name.
TEST_F(CommandLine, EveryKernelThisCpuRunsCanBeNamedAndOthersAreRefused)
{
    const Bytes input = all_values(1000);
    write_bytes(path("in.raw"), input);
    std::string runs;
    for (std::size_t i = 0; pointup_kernel_at(i) != nullptr; ++i) {
        const char* k = pointup_kernel_at(i);
        pointup_resampler probe;
        // A start is the test of whether the CPU runs the kernel. The step and the frame width
        // need just be valid ones.
        if (pointup_start_kernel(&probe, 40000, 1, k) != 0)
            continue;
        runs += (runs.empty() ? "" : ", ") + std::string(k);
        // The steps are 11888 and 60211: one writes each byte five or six times, the other repeats
        // about one byte in eleven.
        for (const auto& [from, to] : {std::pair{8000, 44100}, {44100, 48000}}) {
            const Result r = run({"--kernel", k, path("in.raw"), path("out.raw"),
                                  std::to_string(from), std::to_string(to)});
            EXPECT_EQ(r.status, 0) << k << " " << from;
            EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, exact_step(from, to)))
                << k << " " << from;
        }
    }
    // "portable" has 8 letters. It is the end of the list, so it must also be among the kernels
    // that start here.
    EXPECT_EQ(runs.substr(runs.size() - 8), "portable");
    // --kernels lists the same, a line each, whatever else is given.
    std::string lines = runs;
    // The loop has no increment because find moves at. Each separator becomes one line break, and
    // the next search starts there.
    for (std::size_t at = 0; (at = lines.find(", ", at)) != std::string::npos;)
        lines.replace(at, 2, "\n");
    // The second call also names files. That it writes no new.raw is covered by the check at the
    // end of the test.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--kernels"}, {"--kernels", path("in.raw"), path("new.raw")}}) {
        const Result listed = run(args);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out, lines + "\n");
    }
    const Result r = run({"--kernel=avx9", path("in.raw"), path("new.raw"), "8000"});
    EXPECT_EQ(r.status, 2);
    // The refusal lists the usable kernels in the library's order, joined by commas.
    EXPECT_EQ(r.out, "Can't use kernel \"avx9\": there is no such kernel; this CPU runs " + runs +
                         "\n" + USAGE);
    EXPECT_FALSE(fs::exists(path("new.raw")));
}

// No input bytes means no output bytes, yet the run succeeds. The 5000 old bytes must go, or they
// would pass for the result.
TEST_F(CommandLine, EmptyInputTruncatesAnExistingOutput)
{
    write_bytes(path("in.raw"), {});
    write_bytes(path("out.raw"), all_values(5000));
    const Result r = run({path("in.raw"), path("out.raw"), "8000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(path("out.raw")));
    EXPECT_EQ(fs::file_size(path("out.raw")), 0U);
}

// The empty listing shows that the input is opened before the output is created.
TEST_F(CommandLine, MissingInputIsReportedAndNoOutputIsCreated)
{
    const Result r = run({path("missing.raw"), path("out.raw"), "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + path("missing.raw") + "\"\n" + USAGE);
    EXPECT_TRUE(listing().empty());
}

// The folder of a single output is not created for it, unlike the one that -d names.
TEST_F(CommandLine, UnopenableOutputIsReportedAndInputKept)
{
    write_bytes(path("in.raw"), {1, 2, 3});
    const std::string out = path("no/such/dir/out.raw");
    const Result r = run({path("in.raw"), out, "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + out + "\"\n" + USAGE);
    EXPECT_BYTES(read_bytes(path("in.raw")), (Bytes{1, 2, 3}));
    EXPECT_EQ(listing(), std::vector<std::string>{"in.raw"});
}

// An existing output keeps its two bytes in each row, and a new one is not created: the rates are
// judged before the output is opened.
TEST_F(CommandLine, RatesOutsideTheRuleAreRefusedBeforeAnyFileIsTouched)
{
    write_bytes(path("in.raw"), {1, 2, 3});
    write_bytes(path("out.raw"), {9, 9});
    // The message shows rates as they were read, after saturation: 4294967296 appears as
    // 2147483647 and -99999999999 as -2147483648. 1 to 65537 is the first ratio past the limit.
    const struct Case {
        std::vector<std::string> rates;
        std::string shown;
    } cases[] = {
        {{"0"}, "0 to 44100"},
        {{"Hz"}, "0 to 44100"},
        {{"-8000"}, "-8000 to 44100"},
        {{"48000"}, "48000 to 44100"},
        {{"8000", "0"}, "8000 to 0"},
        {{"8000", "-44100"}, "8000 to -44100"},
        {{"1", "65537"}, "1 to 65537"},
        {{"1", "4294967296"}, "1 to 2147483647"},
        {{"-99999999999", "1"}, "-2147483648 to 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{path("in.raw"), path("out.raw")};
        args.insert(args.end(), c.rates.begin(), c.rates.end());
        const Result r = run(args);
        // 1 to 65537 gets no hint either, since its ratio is over the exact rule's limit as well.
        EXPECT_EQ(r.status, 2) << c.shown;
        // Only rates the exact rule takes are pointed to it.
        const char* hint = c.shown == "48000 to 44100" ? " (--exact converts down too)" : "";
        EXPECT_EQ(r.out, "Can't upsample from " + c.shown +
                             ": need 0 < from <= to <= 65536 * from, or for the exact rule rates "
                             "above 0, each at most 65536 times the other" +
                             hint + "\n" + USAGE);
        EXPECT_BYTES(read_bytes(path("out.raw")), (Bytes{9, 9}));
    }
    // Nothing is created either.
    const Result r = run({path("in.raw"), path("new.raw"), "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(path("new.raw")));
}

// Opening the input as output would empty it before it is read, so the refusal must come first.
// The input is compared after each try.
TEST_F(CommandLine, OutputThatIsTheInputIsRefused)
{
    const Bytes input = all_values(100);
    write_bytes(path("in.raw"), input);
    // A hard link is a second name of the same file with nothing in its path to tell, so comparing
    // path texts would not find it.
    fs::create_hard_link(path("in.raw"), path("hard.raw"));
    std::vector<std::string> outputs{path("in.raw"), path("./in.raw"), path("hard.raw")};
    // Windows grants symbolic links to few users.
    std::error_code link_error;
    // This overload reports a failure in link_error and does not throw, so the test goes on with
    // the other three names.
    fs::create_symlink(path("in.raw"), path("link.raw"), link_error);
    if (!link_error)
        outputs.push_back(path("link.raw"));
    for (const std::string& out : outputs) {
        const Result r = run({path("in.raw"), out, "8000"});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.out, "Can't open \"" + out + "\": it is the input file\n" + USAGE);
        EXPECT_BYTES(read_bytes(path("in.raw")), input);
    }
}

// Runs the tool in this process with the input scripted: "partial" at
// equal rates, so that it is written as it is, then a failure with EIO.
int run_failing(const std::string& in, const std::string& out, std::string& printed,
                const std::function<void()>& before_failing = {})
{
    // A scripted read can deliver bytes and then fail, which an ordinary file does not do on
    // request. The file at the input's path may hold other bytes; the output shows which were
    // used.
    Script script;
    script.data = {'p', 'a', 'r', 't', 'i', 'a', 'l'};
    script.error = EIO;
    script.before_failing = before_failing;
    std::string input = in;
    std::string output = out;
    std::string rate = "8000";
    // The arguments must be writable char pointers, hence the string copies above. The program
    // name is null, and the closing null is not part of the count of 5. Both rates are the same
    // string.
    char* argv[] = {nullptr, input.data(), output.data(), rate.data(), rate.data(), nullptr};
    // The tool prints from within this process, so its output has to be captured around the call
    // and not read from a child.
    testing::internal::CaptureStdout();
    const int status = app::run(5, argv, scripted_input(script));
    printed = testing::internal::GetCapturedStdout();
    return status;
}

// The same failure with three outputs: a plain file is removed, while a device and a symbolic link
// stay.
TEST_F(CommandLine, FailedRunRemovesOnlyARegularFileItsPathNames)
{
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    write_bytes(path("in.raw"), {1, 2, 3});
    write_bytes(path("target.raw"), {9});
    std::error_code link_error;
    fs::create_symlink(path("target.raw"), path("out.link"), link_error);
    const struct Case {
        std::string output;
        bool removed;
    } cases[] = {{path("out.raw"), true}, {device, false}, {path("out.link"), false}};
    // The run fails after "partial" was delivered, so the output is open by then and there is
    // something to clean up.
    for (const Case& c : cases) {
        if (c.output == path("out.link") && link_error)
            continue; // Windows grants symbolic links to few users.
        std::string printed;
        const int status = run_failing(path("in.raw"), c.output, printed);
        EXPECT_EQ(status, 1) << c.output;
        EXPECT_EQ(printed, "Can't read \"" + path("in.raw") + "\": " + std::strerror(EIO) + "\n")
            << c.output;
        if (c.output != device) {
            // symlink_status looks at the link itself. Following it would tell about target.raw
            // and miss a link that was removed.
            EXPECT_EQ(fs::exists(fs::symlink_status(c.output)), !c.removed) << c.output;
        }
    }
    if (!link_error) {
        // The bytes went through the link into its target, which keeps them: a failed run does not
        // restore what was there.
        EXPECT_EQ(read_file(path("target.raw")), "partial") << "the file behind the link";
    }
}

TEST_F(CommandLine, FailedRunRemovesOnlyTheFileItCreated)
{
    write_bytes(path("in.raw"), {1, 2, 3});
    const std::string moved_path = path("moved.raw");
    const std::string their_path = path("out.raw");
    // Moves the output away and puts a file of someone else's at its path.
    const auto replace_output = [&] {
        // The tool has this file open. A rename changes its name but not the open file, so what is
        // written still goes to the moved one.
        fs::rename(to_path(their_path), to_path(moved_path));
        write_bytes(their_path, {'t', 'h', 'e', 'i', 'r', 's'});
    };
    std::string printed;
    // The hook runs just before the scripted read fails, so the swap is done by the time the tool
    // cleans up.
    const int status = run_failing(path("in.raw"), their_path, printed, replace_output);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, "Can't read \"" + path("in.raw") + "\": " + std::strerror(EIO) + "\n");
    // Removal by path alone would delete this file.
    EXPECT_EQ(read_file(their_path), "theirs");
#ifndef _WIN32
    // Its path no longer names it, so it stays where it was moved. On
    // Windows the tool marks its own handle for deletion, which removes it
    // wherever it has gone (wine leaves a renamed file in place).
    EXPECT_EQ(read_file(moved_path), "partial");
#endif
}

// The names do not exist, so each comes back in an error line. Escaping keeps a name from sending
// commands to the terminal or breaking the message over lines.
TEST_F(CommandLine, ControlCharactersInNamesAreShownEscaped)
{
    // Escape has no letter form and is shown in octal, as is DEL. The bytes C2 9B are one control
    // character in UTF-8 and both are escaped, while é and the no-break space stay. A backslash is
    // not doubled. The "c1" literal is split because the 2 would otherwise count as part of the
    // hex escape.
    const struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x1b]0;title\a\x1b[2J", "\\033]0;title\\a\\033[2J"},
        {"new\nline\ttab\rcr", "new\\nline\\ttab\\rcr"},
        {"del\x7f", "del\\177"},
        {"c1\xc2\x9b"
         "2J",
         "c1\\302\\2332J"},
        {"caf\xc3\xa9 \xc2\xa0nbsp", "caf\xc3\xa9 \xc2\xa0nbsp"},
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) {
        const std::string name = path(c.name);
        // The folder as printed: the test's own path has no control characters.
        const std::string shown = name.substr(0, name.size() - c.name.size()) + c.shown;
        const Result r = run({name, path("out.raw"), "8000"});
        EXPECT_EQ(r.status, 1) << c.shown;
        EXPECT_EQ(r.out, "Can't open \"" + shown + "\"\n" + USAGE) << c.shown;
    }
}

TEST_F(CommandLine, UnreadableInputIsReportedAndTheOutputRemoved)
{
    // A folder opens and fails to read on POSIX, fails to open on Windows:
    // the same line either way, and no output left.
    fs::create_directory(path("dir"));
    // No usage text follows: here the message names the reason, and the call itself was well
    // formed.
    const Result r = run({path("dir"), path("out.raw"), "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't read \"" + path("dir") + "\": Is a directory\n");
    EXPECT_FALSE(fs::exists(path("out.raw")));
}

#ifndef _WIN32
// Here a real folder fails at its first read, with the link already opened as output. Both the
// link and the file behind it must still be there.
TEST_F(CommandLine, FailedRunNeverUnlinksASymbolicLink)
{
    // As /dev/stdout is when standard output goes to a file.
    fs::create_directory(path("dir"));
    write_bytes(path("target.raw"), {1});
    fs::create_symlink(path("target.raw"), path("out.link"));
    const Result r = run({path("dir"), path("out.link"), "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't read \"" + path("dir") + "\": Is a directory\n");
    EXPECT_TRUE(fs::is_symlink(path("out.link")));
    EXPECT_TRUE(fs::exists(path("target.raw")));
}

TEST_F(CommandLine, FullDeviceIsReportedAndLeftInPlace)
{
    // A short output fails when it is closed, a long one in the middle.
    for (const std::size_t length : {std::size_t{10}, std::size_t{100000}}) {
        // 10 bytes become 56, few enough to wait in a buffer until the close. 100000 become over
        // 550000, which do not.
        write_bytes(path("in.raw"), all_values(length));
        const Result r = run({path("in.raw"), "/dev/full", "8000"});
        EXPECT_EQ(r.status, 1) << length;
        EXPECT_EQ(r.out, "Can't write \"/dev/full\": No space left on device\n");
        // The device must outlive the clean-up, which matters most when the tests run as root.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}
#endif

} // namespace

namespace {

// Windows has no directory that opens but fails to read, no /dev/full, no
// tmpfs, no FIFOs and no /dev/stdout.
#ifndef _WIN32
bool is_root()
{
    return geteuid() == 0;
}

// A small tmpfs mounted over a folder of the test, for disks that fill or
// refuse writes; gone again at the end of the test.
class MountedTool : public CommandLine {
  protected:
    // Empty means that nothing is mounted. Whoever mounts sets it afterwards, and TearDown
    // unmounts what it names.
    std::string mounted;

    // Makes the folder and mounts over it. On false, mounted stays empty and errno still tells
    // why, which the tests put in their skip message.
    bool mount_tmpfs(const std::string& where, const char* options)
    {
        fs::create_directory(where);
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0)
            return false;
        mounted = where;
        return true;
    }
    void TearDown() override
    {
        // The mount has to go before the base class cleans up. MNT_DETACH takes it out of the tree
        // even if something still has a file open on it.
        if (!mounted.empty())
            umount2(mounted.c_str(), MNT_DETACH);
        CommandLine::TearDown();
    }
};

TEST_F(MountedTool, DiskThatFillsInTheMiddleIsReportedAndTheOutputRemoved)
{
    if (!is_root())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (!mount_tmpfs(path("small"), "size=64k"))
        GTEST_SKIP() << "could not mount a tmpfs: " << std::strerror(errno);
    // 100000 bytes at 8000 to 44100 Hz need about 551000, far more than the 64 KiB of the disk.
    write_bytes(path("in.raw"), all_values(100000));
    const std::string out = path("small/out.raw");
    const Result r = run({path("in.raw"), out, "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't write \"" + out + "\": No space left on device\n");
    // The part that did fit was removed too.
    EXPECT_TRUE(listing(path("small")).empty());
}

TEST_F(MountedTool, DiskTooSmallForAFileOfKnownSizeFailsBeforeItsAudio)
{
    // On ext4 the output's blocks are reserved before its audio is written:
    // a disk too small fails there, the output removed, as one that fills
    // in the middle does.
    if (!is_root())
        GTEST_SKIP() << "mounting a small ext4 disk needs root";
    fs::create_directory(path("small"));
    const std::string image = path("ext4.img");
    // One shell chain makes the image, formats it and mounts it. A step that fails ends the chain
    // with a non-zero status, and the test is skipped.
    if (std::system(("truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image +
                     "' 2>/dev/null && mount -o loop '" + image + "' '" + path("small") +
                     "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "could not make and mount an ext4 disk here (mkfs.ext4, loop devices)";
    // Set by hand, since this mount did not go through mount_tmpfs. Without it TearDown would
    // leave the disk mounted.
    mounted = path("small");
    // The output would be about 5.5 million bytes, more than the whole 4 MiB image.
    write_bytes(path("in.raw"), all_values(1000000));
    const std::string out = path("small/out.raw");
    const Result r = run({path("in.raw"), out, "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't write \"" + out + "\": No space left on device\n");
    // Asks for the one file, because a new ext4 disk is not empty: it holds lost+found.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(MountedTool, OutputInAReadOnlyFolderIsReported)
{
    // Root writes through permission bits, so it gets a read-only mount.
    const std::string folder = path("ro");
    if (is_root()) {
        if (!mount_tmpfs(folder, "ro"))
            GTEST_SKIP() << "could not mount a tmpfs: " << std::strerror(errno);
    } else {
        fs::create_directory(folder);
        // Without write permission no file can be created in the folder; read and search
        // permission are kept so that it can still be listed below.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    write_bytes(path("in.raw"), {1, 2, 3});
    const std::string out = folder + "/out.raw";
    const Result r = run({path("in.raw"), out, "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + out + "\"\n" + USAGE);
    EXPECT_TRUE(listing(folder).empty());
    EXPECT_BYTES(read_bytes(path("in.raw")), (Bytes{1, 2, 3}));
}

// A pipe hands over whatever has arrived, so reads come back short. The length is three blocks and
// 77 bytes more, so the input also ends inside a block.
TEST_F(CommandLine, FifoInputFedInSmallUnevenPieces)
{
    ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
    const Bytes input = all_values(3 * IN_BLOCK + 77);
    std::thread feeder([&] {
        // Opening blocks until the tool opens the other end.
        const int fd = open(path("in.fifo").c_str(), O_WRONLY);
        EXPECT_TRUE(feed_unevenly(fd, input));
        // Closing the only writing end is what tells the tool that the input is over.
        close(fd);
    });
    const Result r = run({path("in.fifo"), path("out.raw"), "8000"});
    feeder.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, exact_step(8000, 44100)));
}

// Opening a FIFO for writing waits for a reader, so the reader runs on its own thread beside the
// tool.
TEST_F(CommandLine, FifoOutput)
{
    ASSERT_EQ(mkfifo(path("out.fifo").c_str(), 0600), 0);
    const Bytes input = all_values(2 * IN_BLOCK + 5);
    write_bytes(path("in.raw"), input);
    std::string got;
    std::thread drain([&] { got = read_file(path("out.fifo")); });
    const Result r = run({path("in.raw"), path("out.fifo"), "44100", "48000"});
    // got belongs to the other thread until it has ended, so the join comes before the comparison.
    drain.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_BYTES(Bytes(got.begin(), got.end()), closed_form(input, exact_step(44100, 48000)));
    // The tool wrote into the FIFO and did not put a regular file in its place.
    EXPECT_TRUE(fs::is_fifo(path("out.fifo")));
}

#endif

// Quotes, format specifiers, a leading dash and, outside Windows, a byte that is not UTF-8 must
// reach the file system and the messages unchanged. A name used as a format string would show in
// the error line.
TEST_F(CommandLine, OddPathsAreOpenedAndPrintedAsGiven)
{
#ifdef _WIN32
    // Windows forbids quotes and takes a backslash as a separator; names
    // are UTF-16 there, so they must be valid UTF-8 here.
    const char* const names[] = {"with space.raw", "quote'.raw", "-dash.raw", "%s%n%x.raw",
                                 "caf\xc3\xa9.raw"};
#else
    const char* const names[] = {"with space.raw", "quo\"te'.raw",         "-dash.raw",
                                 "%s%n%x.raw",     "caf\xc3\xa9-\xff.raw", "back\\slash.raw"};
#endif
    for (const std::string name : names) {
        write_bytes(path(name), {4, 5});
        // 1 to 2 is the step 32768, which writes each byte twice: 4 5 becomes 4 4 5 5.
        const Result ok = run({path(name), path("out " + name), "1", "2"});
        EXPECT_EQ(ok.status, 0) << name;
        EXPECT_EQ(ok.out, "");
        EXPECT_BYTES(read_bytes(path("out " + name)), (Bytes{4, 4, 5, 5})) << name;

        const std::string missing = path("missing " + name);
        const Result bad = run({missing, path("x.raw"), "8000"});
        EXPECT_EQ(bad.status, 1) << name;
        EXPECT_EQ(bad.out, "Can't open \"" + missing + "\"\n" + USAGE);
    }
    // A relative path that looks like an option, after --.
    write_bytes(path("-h"), {7});
    std::vector<std::string> args{"--", "-h", "out.raw", "1", "2"};
    const fs::path cwd = fs::current_path();
    // path() puts the folder in front, so a bare "-h" is only possible from inside it. The old
    // folder is restored before the checks, since the working folder belongs to the whole process.
    fs::current_path(dir);
    const Result r = run(args);
    fs::current_path(cwd);
    EXPECT_EQ(r.status, 0);
    EXPECT_BYTES(read_bytes(path("out.raw")), (Bytes{7, 7}));
}

#ifndef _WIN32
// The output is checked as it arrives and not kept. The step is 1, so each run of 65536 equal
// bytes belongs to one input sample.
TEST_F(CommandLine, OutputBeyondFourGigabytesDoesNotWrap)
{
    // 65537 samples held 65536 times each: 2^32 + 65536 bytes, through a pipe.
    const Bytes input = all_values(65537);
    write_bytes(path("in.raw"), input);
    int fds[2];
    // O_CLOEXEC closes the pipe's own descriptors in the started program, so no spare end stays
    // open there.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = spawn(POINTUP_BINARY, {path("in.raw"), "-", "1", "65536"}, {-1, fds[1], -1});
    // The read below sees the end only when no writing end is left, and this process holds one
    // until here.
    close(fds[1]);
    static unsigned char run_got[65536];
    static unsigned char run_expected[65536];
    std::size_t runs = 0;
    bool same = true;
    for (;;) {
        std::size_t filled = 0;
        // A read from a pipe may return less than asked, so the block is filled piece by piece. An
        // end or an error leaves it short.
        while (filled < sizeof run_got) {
            const ssize_t n = read(fds[0], run_got + filled, sizeof run_got - filled);
            if (n <= 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        if (filled == 0)
            break;
        ASSERT_EQ(filled, sizeof run_got) << "short run " << runs;
        // Output that is too long stops here, before input[runs] would read past the last sample.
        ASSERT_LT(runs, input.size());
        std::memset(run_expected, input[runs], sizeof run_expected);
        // Differences are gathered in one flag, so a wrong output gives one failure and not up to
        // 65537.
        same = same && std::memcmp(run_got, run_expected, sizeof run_got) == 0;
        ++runs;
    }
    close(fds[0]);
    // Waited for after the pipe is drained: a tool with more to write would block on a full pipe
    // and not exit.
    EXPECT_EQ(wait_for(pid), 0);
    // A size cut to 32 bits would be 65536 bytes, a single run in place of 65537.
    EXPECT_EQ(runs, input.size());
    EXPECT_TRUE(same);
}

#endif

} // namespace

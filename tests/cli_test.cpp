#include "cli.hpp"
#include "tool.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string USAGE = "Usage: .exe input output from [to]\n"
                          "  Upsample with 'point' filter ('nearest' filter')\n"
                          "    input  - input 8 bit mono signed/unsigned RAW PCM\n"
                          "    output - output 8 bit mono signed/unsigned RAW PCM\n"
                          "    from   - input sample rate\n"
                          "    to     - output sample rate (default: 44100)\n"
                          "\n"
                          "Author: " POINTUP_CONTACT "\n";

TEST(ParseRate, ReadsLikeStrtolSaturatedTo32Bits)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"44100", 44100},         {"  \t8000", 8000},      {"+22050", 22050},
        {"-8000", -8000},         {"44100Hz", 44100},      {"8k", 8},
        {"", 0},                  {"Hz", 0},               {"+", 0},
        {"- 5", 0},               {"0x10", 0},             {"007", 7},
        {"2147483647", 2147483647}, {"2147483648", 2147483647},
        {"4294967296", 2147483647}, {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-2147483649", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_rate(c.text), c.expected) << '"' << c.text << '"';
}

class Tool : public TempDir {
protected:
    Result run(const std::vector<std::string>& args) const { return run_program(POINTUP_BINARY, args); }
};

TEST_F(Tool, WrongArgumentCountPrintsUsageAndTouchesNothing)
{
    const std::vector<std::vector<std::string>> calls{
        {}, {"in.raw"}, {"in.raw", "out.raw"}, {"in.raw", "out.raw", "8000", "44100", "x"}, {"-h", "x"}};
    for (const auto& args : calls) {
        std::vector<std::string> full;
        for (const auto& a : args)
            full.push_back(path(a));
        const Result r = run(full);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, USAGE);
        EXPECT_TRUE(listing().empty());
    }
}

TEST_F(Tool, HelpPrintsUsageAndSucceeds)
{
    for (const char* flag : {"-h", "--help"}) {
        const Result r = run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, USAGE);
    }
}

TEST_F(Tool, ConvertsAtTheGivenOrDefaultRate)
{
    const Bytes input = all_values(1000);
    write_bytes(path("in.raw"), input);
    struct Case {
        std::vector<std::string> rates;
        std::int64_t step;
    } cases[] = {
        {{"8000"}, exact_step(8000, 44100)},
        {{"8000", "44100"}, exact_step(8000, 44100)},
        {{"44100", "48000"}, exact_step(44100, 48000)},
        {{"22050", "22050"}, 65536},
        {{" +11025", "22050Hz"}, 32768},
        {{"1", "65536"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{path("in.raw"), path("out.raw")};
        args.insert(args.end(), c.rates.begin(), c.rates.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << c.step;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_bytes(path("out.raw")), closed_form(input, c.step)) << c.step;
    }
    EXPECT_EQ(read_bytes(path("in.raw")), input);
}

TEST_F(Tool, EmptyInputTruncatesAnExistingOutput)
{
    write_bytes(path("in.raw"), {});
    write_bytes(path("out.raw"), all_values(5000));
    const Result r = run({path("in.raw"), path("out.raw"), "8000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(path("out.raw")));
    EXPECT_EQ(fs::file_size(path("out.raw")), 0u);
}

TEST_F(Tool, MissingInputIsReportedAndNoOutputIsCreated)
{
    const Result r = run({path("missing.raw"), path("out.raw"), "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + path("missing.raw") + "\"\n" + USAGE);
    EXPECT_TRUE(listing().empty());
}

TEST_F(Tool, UnopenableOutputIsReportedAndInputKept)
{
    write_bytes(path("in.raw"), {1, 2, 3});
    const std::string out = path("no/such/dir/out.raw");
    const Result r = run({path("in.raw"), out, "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + out + "\"\n" + USAGE);
    EXPECT_EQ(read_bytes(path("in.raw")), (Bytes{1, 2, 3}));
    EXPECT_EQ(listing(), std::vector<std::string>{"in.raw"});
}

TEST_F(Tool, RatesOutsideTheRuleAreRefusedBeforeAnyFileIsTouched)
{
    write_bytes(path("in.raw"), {1, 2, 3});
    write_bytes(path("out.raw"), {9, 9});
    struct Case {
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
        EXPECT_EQ(r.status, 2) << c.shown;
        EXPECT_EQ(r.out, "Can't upsample from " + c.shown +
                             ": need 0 < from <= to <= 65536 * from\n" + USAGE);
        EXPECT_EQ(read_bytes(path("out.raw")), (Bytes{9, 9}));
    }
    // Nothing is created either.
    const Result r = run({path("in.raw"), path("new.raw"), "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(path("new.raw")));
}

TEST_F(Tool, OutputThatIsTheInputIsRefused)
{
    const Bytes input = all_values(100);
    write_bytes(path("in.raw"), input);
    fs::create_symlink(path("in.raw"), path("link.raw"));
    fs::create_hard_link(path("in.raw"), path("hard.raw"));
    for (const std::string& out : {path("in.raw"), (dir / "." / "in.raw").string(), path("link.raw"),
                                   path("hard.raw")}) {
        const Result r = run({path("in.raw"), out, "8000"});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.out, "Can't open \"" + out + "\": it is the input file\n" + USAGE);
        EXPECT_EQ(read_bytes(path("in.raw")), input);
    }
}

TEST_F(Tool, UnreadableInputIsReportedAndTheOutputRemoved)
{
    fs::create_directory(path("dir"));
    const Result r = run({path("dir"), path("out.raw"), "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't read \"" + path("dir") + "\": Is a directory\n");
    EXPECT_FALSE(fs::exists(path("out.raw")));
}

TEST_F(Tool, FullDeviceIsReportedAndLeftInPlace)
{
    // A short output fails when it is closed, a long one in the middle.
    for (std::size_t length : {10, 100000}) {
        write_bytes(path("in.raw"), all_values(length));
        const Result r = run({path("in.raw"), "/dev/full", "8000"});
        EXPECT_EQ(r.status, 1) << length;
        EXPECT_EQ(r.out, "Can't write \"/dev/full\": No space left on device\n");
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

} // namespace

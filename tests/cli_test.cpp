#include "cli.hpp"
#include "model.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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

struct Result {
    int status;
    std::string out;
};

// Runs the built tool in a fresh folder of its own.
class Tool : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "pointup-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    Result run(const std::vector<std::string>& args) const
    {
        const std::string log = path(".stdout");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv{const_cast<char*>(POINTUP_BINARY)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, POINTUP_BINARY, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int wstatus = 0;
        EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus));
        Result r{WEXITSTATUS(wstatus), read(log)};
        fs::remove(log);
        return r;
    }

    static std::string read(const std::string& file)
    {
        std::ifstream f(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static Bytes read_bytes(const std::string& file)
    {
        const std::string s = read(file);
        return {s.begin(), s.end()};
    }
    static void write(const std::string& file, const Bytes& data)
    {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // Names of the files in the folder, to show what a run left behind.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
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
    write(path("in.raw"), input);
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
    write(path("in.raw"), {});
    write(path("out.raw"), all_values(5000));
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
    write(path("in.raw"), {1, 2, 3});
    const std::string out = path("no/such/dir/out.raw");
    const Result r = run({path("in.raw"), out, "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + out + "\"\n" + USAGE);
    EXPECT_EQ(read_bytes(path("in.raw")), (Bytes{1, 2, 3}));
    EXPECT_EQ(listing(), std::vector<std::string>{"in.raw"});
}

TEST_F(Tool, RatesOutsideTheRuleAreRefusedBeforeAnyFileIsTouched)
{
    write(path("in.raw"), {1, 2, 3});
    write(path("out.raw"), {9, 9});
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
    write(path("in.raw"), input);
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
        write(path("in.raw"), all_values(length));
        const Result r = run({path("in.raw"), "/dev/full", "8000"});
        EXPECT_EQ(r.status, 1) << length;
        EXPECT_EQ(r.out, "Can't write \"/dev/full\": No space left on device\n");
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

} // namespace

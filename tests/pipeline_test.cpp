// `-` for the standard streams, live pipes, and where messages go.
#include "tool.hpp"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The built tool, in a fresh folder.
class Pipelines : public Tool {};

// A descriptor the test opens for the tool, closed at the end of the scope.
struct Fd {
    // Owned by this object; negative when opening failed, in which case there is nothing to close.
    int fd;
    // A failed open is reported with its errno text, but the test goes on, as EXPECT does not
    // leave it.
    explicit Fd(int f) : fd(f) { EXPECT_GE(f, 0) << std::strerror(errno); }
    // A copy would close the same number twice, and by then the number could belong to another
    // file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // In the loops below this runs at the end of each round, so every case starts with descriptors
    // opened afresh.
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST_F(Pipelines, DashIsStandardInputAndOutput)
{
    const Bytes input = all_values(3000);
    write_bytes(path("in.raw"), input);
    const Fd in(open(path("in.raw").c_str(), O_RDONLY | O_BINARY_IF_ANY));
    const Fd out(
        open(path("out.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY_IF_ANY, 0600));
    const Result r = run({"-", "-", "8000"}, {in.fd, out.fd, -1});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The step is floor(8000 * 65536 / 44100) = 11888, so 3000 input bytes give ceil(196608000 /
    // 11888) = 16539.
    EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, exact_step(8000, 44100)));
}

TEST_F(Pipelines, DashOutputIsWrittenWhereTheShellOpenedIt)
{
    // As `>>` and `1<>` leave it: nothing is truncated, nothing reopened.
    const Bytes input{1, 2, 3};
    write_bytes(path("in.raw"), input);
    // In the 1<> case six bytes are written from the start over eight nines; the two nines left at
    // the end show that the file was not truncated.
    const struct Case {
        const char* shell;
        int flags;
        Bytes before;
        Bytes expected;
    } cases[] = {
#ifndef _WIN32
        // The Windows runtime appends by seeking in the process that opened
        // the file, not in the descriptor that a started program inherits.
        {">>", O_WRONLY | O_APPEND, {9, 9, 9, 9}, {9, 9, 9, 9, 1, 1, 2, 2, 3, 3}},
#endif
        {"1<>", O_RDWR, Bytes(8, 9), {1, 1, 2, 2, 3, 3, 9, 9}},
    };
    for (const Case& c : cases) {
        // Written again for each case, because the case before has changed it.
        write_bytes(path("out.raw"), c.before);
        const Fd out(open(path("out.raw").c_str(), c.flags | O_BINARY_IF_ANY));
        const Result r = run({path("in.raw"), "-", "1", "2"}, {-1, out.fd, -1});
        EXPECT_EQ(r.status, 0) << c.shell;
        EXPECT_BYTES(read_bytes(path("out.raw")), c.expected) << c.shell;
    }
}

TEST_F(Pipelines, AFileNamedDashIsReachedAsDotSlashDash)
{
    write_bytes(path("-"), {7, 8});
    const fs::path cwd = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before anything is checked.
    fs::current_path(dir);
    const Result r = run({"./-", "./-.out", "1", "2"});
    fs::current_path(cwd);
    EXPECT_EQ(r.status, 0);
    EXPECT_BYTES(read_bytes(path("-.out")), (Bytes{7, 7, 8, 8}));
    EXPECT_BYTES(read_bytes(path("-")), (Bytes{7, 8}));
}

#ifndef _WIN32
TEST_F(Pipelines, LivePipeGetsAllThatEachPieceDeterminesAtOnce)
{
    // 800 bytes at a time, as 8000 B/s arrive every 100 ms; the next piece
    // is written only once the output of the last has come out whole.
    const Bytes input = all_values(20 * 800 + 11);
    // With this step of 11888 the first 800 bytes determine ceil(800 * 65536 / 11888) = 4411
    // outputs. The 11 extra bytes in the input make the last piece a short one.
    const std::int64_t step = exact_step(8000, 44100);
    for (const std::vector<std::string>& ends :
         {std::vector<std::string>{"-", "-"}, {"/dev/stdin", "/dev/stdout"}}) {
        int in[2];
        int out[2];
        // Close-on-exec keeps the test's own pipe ends out of the tool. If the tool inherited
        // in[1], it would hold its own input open and wait for an end that does not come.
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = spawn(POINTUP_BINARY, {ends[0], ends[1], "8000"}, {in[0], out[1], -1});
        // The tool has its own copies of these two ends. While the test kept out[1] open, reading
        // out[0] could not reach the end of the output.
        close(in[0]);
        close(out[1]);
        Bytes got;
        EXPECT_TRUE(in_lockstep(in[1], out[0], input, 800, step, got)) << ends[0] << " " << ends[1];
        // Closing the write end is what tells the tool that its input is over, so it has to come
        // before the wait for its exit.
        close(in[1]);
        EXPECT_EQ(wait_for(pid), 0);
        // Kept open until the tool has exited, since a write into a pipe without a reader would
        // fail.
        close(out[0]);
        EXPECT_BYTES(got, closed_form(input, step)) << ends[0] << " " << ends[1];
    }
}

#endif

// Where a message goes, for each way standard output can meet the files.
TEST_F(Pipelines, MessagesStayOutOfTheAudio)
{
    const Bytes input = all_values(50);
    const struct Case {
        const char* what;
        std::vector<std::string> args; // "IN" and "OUT" stand for the files
        const char* stdout_file;       // what standard output is opened on
        int flags;
        bool to_stderr;
    } cases[] = {
        {"output is another file", {"IN", "OUT", "0"}, "log", O_WRONLY | O_CREAT, false},
        {"output is -", {"IN", "-", "0"}, "log", O_WRONLY | O_CREAT, true},
#ifndef _WIN32
        {"output is /dev/stdout", {"IN", "/dev/stdout", "0"}, "log", O_WRONLY | O_CREAT, true},
#endif
        {"output names standard output's file",
         {"IN", "OUT", "0"},
         "out.raw",
         O_WRONLY | O_CREAT,
         true},
        {"standard output is the input", {"IN", "OUT", "0"}, "in.raw", O_RDWR, true},
        {"standard output appends to the input",
         {"IN", "OUT", "0"},
         "in.raw",
         O_WRONLY | O_APPEND,
         true},
    };
    for (const Case& c : cases) {
        write_bytes(path("in.raw"), input);
        // Removed so that a message left by an earlier case cannot pass for this one's; the cases
        // that use log create it again through O_CREAT.
        fs::remove(path("log"));
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "IN" ? path("in.raw") : a == "OUT" ? path("out.raw") : a);
        // Opened before the tool starts, as a shell does, so the file behind standard output
        // already exists when the tool looks at its arguments.
        const Fd out(open(path(c.stdout_file).c_str(), c.flags | O_BINARY_IF_ANY, 0600));
        const Result r = run(args, {-1, out.fd, -1});
        const std::string message =
            "Can't upsample from 0 to 44100: need 0 < from <= to <= 65536 * from, or for the exact "
            "rule rates above 0, each at most 65536 times the other\n" +
            USAGE;
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, c.to_stderr ? message : "") << c.what;
        // Compares two truths: the file holds exactly the message when it is due on standard
        // output, and anything else when it is due on standard error.
        EXPECT_EQ(read_file(path(c.stdout_file)) == message, !c.to_stderr) << c.what;
        EXPECT_BYTES(read_bytes(path("in.raw")), input) << c.what;
    }
}

TEST_F(Pipelines, UsageForAWrongArgumentCountStaysOutOfTheAudioAndTheInput)
{
    // The rate forgotten: `in -` into a player, `- - <in 1<>in` (which is
    // the input file too), `in - >>all`.
    const Bytes input = all_values(100);
    const Bytes before{9, 9, 9};
    const std::string same = "Can't open \"-\": it is the input file\n";
    // The last row names no output at all, yet its standard output is the input file, so the usage
    // text has to go to standard error there too.
    const struct Case {
        const char* shell;
        std::vector<std::string> args;
        const char* stdout_file;
        int flags;
        bool input_on_stdin;
        std::string message;
    } cases[] = {
        {"in - >out", {"IN", "-"}, "out.raw", O_WRONLY | O_TRUNC, false, USAGE},
        {"- - <in 1<>in", {"-", "-"}, "in.raw", O_RDWR, true, same + USAGE},
        {"in - >>all", {"IN", "-"}, "all.raw", O_WRONLY | O_APPEND, false, USAGE},
        {"- >>in", {"-"}, "in.raw", O_WRONLY | O_APPEND, true, USAGE},
    };
    for (const Case& c : cases) {
        write_bytes(path("in.raw"), input);
        write_bytes(path("out.raw"), before);
        write_bytes(path("all.raw"), before);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "IN" ? path("in.raw") : a);
        const Fd in(open(path("in.raw").c_str(), O_RDONLY | O_BINARY_IF_ANY));
        const Fd out(open(path(c.stdout_file).c_str(), c.flags | O_BINARY_IF_ANY));
        const Result r = run(args, {c.input_on_stdin ? in.fd : -1, out.fd, -1});
        EXPECT_EQ(r.status, 2) << c.shell;
        EXPECT_EQ(r.err, c.message) << c.shell;
        EXPECT_BYTES(read_bytes(path("in.raw")), input) << c.shell;
        if (std::string(c.stdout_file) != "in.raw") {
            // The O_TRUNC in the first case's flags empties out.raw before the tool runs, as >
            // does, so nothing may be in it afterwards; all.raw is appended to and keeps its three
            // nines.
            const Bytes left = std::string(c.stdout_file) == "out.raw" ? Bytes{} : before;
            EXPECT_BYTES(read_bytes(path(c.stdout_file)), left) << c.shell;
        }
    }
}

TEST_F(Pipelines, StandardOutputOnTheInputIsRefusedWithoutWritingIntoIt)
{
    const Bytes input = all_values(100);
    const struct Case {
        const char* shell;
        std::vector<std::string> args;
        bool input_on_stdin;
        int flags;
    } cases[] = {
        {"- - <in 1<>in", {"-", "-", "8000"}, true, O_RDWR},
        {"in - >>in", {"IN", "-", "8000"}, false, O_WRONLY | O_APPEND},
#ifndef _WIN32
        {"in /dev/stdout 1<>in", {"IN", "/dev/stdout", "8000"}, false, O_RDWR},
        {"in /dev/stdout >>in", {"IN", "/dev/stdout", "8000"}, false, O_WRONLY | O_APPEND},
#endif
    };
    for (const Case& c : cases) {
        write_bytes(path("in.raw"), input);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "IN" ? path("in.raw") : a);
        const Fd in(open(path("in.raw").c_str(), O_RDONLY | O_BINARY_IF_ANY));
        // A second descriptor on the input file, opened without O_TRUNC, so the input is still
        // whole when the tool starts and any change found later was made by the tool.
        const Fd out(open(path("in.raw").c_str(), c.flags | O_BINARY_IF_ANY));
        const Result r = run(args, {c.input_on_stdin ? in.fd : -1, out.fd, -1});
        EXPECT_EQ(r.status, 2) << c.shell;
        // The message quotes the output as it was given, "-" or "/dev/stdout", and not the name of
        // the file behind it.
        EXPECT_EQ(r.err, "Can't open \"" + args[1] + "\": it is the input file\n" + USAGE)
            << c.shell;
        EXPECT_BYTES(read_bytes(path("in.raw")), input) << c.shell;
    }
}

#ifndef _WIN32
// Windows has no device that refuses every write, as /dev/full does.
TEST_F(Pipelines, TextThatCannotBeWrittenFails)
{
    for (const char* flag : {"--help", "-h", "--version"}) {
        // Opening /dev/full succeeds and each write to it fails with ENOSPC. Buffered text may
        // meet that error only when it is flushed, so a status of 1 needs the flush to be checked
        // as well.
        const Fd full(open("/dev/full", O_WRONLY));
        const Result r = run({flag}, {-1, full.fd, -1});
        EXPECT_EQ(r.status, 1) << flag;
    }
}
#endif

} // namespace

// Runs that end early: signals, the file size limit, failures whose reason
// must be the first one's, one FIFO both ways, a removal that fails.
#include "cli.hpp"
#include "tool.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

namespace {

#ifdef _WIN32
TEST(Faults, PosixOnly)
{
    GTEST_SKIP() << "signals, file size limits, FIFOs, fopencookie and sticky folders are POSIX; "
                    "tested on Linux";
}
#else

// Waits until `file` holds at least `size` bytes; false after 10 s.
bool grows_to(const std::string& file, std::uintmax_t size)
{
    for (int i = 0; i < 5000; ++i) {
        std::error_code ec;
        if (fs::file_size(file, ec) >= size && !ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(Tool, SignalMidRunRemovesTheOutputAndEndsByTheSignal)
{
    const Bytes piece = all_values(1000);
    const auto written = static_cast<std::uintmax_t>(determined(1000, exact_step(8000, 44100)));
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A symbolic link named as the output is never removed, nor what it
        // points to.
        for (const bool through_link : {false, true}) {
            const std::string what = std::string(strsignal(sig)) + (through_link ? ", link" : "");
            fs::remove(path("out.raw"));
            fs::remove(path("out.link"));
            fs::remove(path("in.fifo"));
            ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
            if (through_link)
                fs::create_symlink(path("out.raw"), path("out.link"));
            const std::string out = path(through_link ? "out.link" : "out.raw");
            const pid_t pid = spawn(POINTUP_BINARY, {path("in.fifo"), out, "8000"});
            // Opening waits for the tool to open the other end.
            const int feed = open(path("in.fifo").c_str(), O_WRONLY);
            ASSERT_GE(feed, 0);
            ASSERT_EQ(write(feed, piece.data(), piece.size()), 1000);
            // The tool is now waiting for more input, its output written.
            EXPECT_TRUE(grows_to(path("out.raw"), written)) << what;
            kill(pid, sig);
            EXPECT_EQ(wait_for(pid), 128 + sig) << what;
            close(feed);
            EXPECT_EQ(fs::exists(path("out.raw")), through_link) << what;
            EXPECT_EQ(fs::is_symlink(path("out.link")), through_link) << what;
        }
    }
}

TEST_F(Tool, ReaderThatHasGoneEndsTheRunSilently)
{
    write_bytes(path("in.raw"), all_values(1 << 20));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    const Result r = run({path("in.raw"), "-", "8000"}, {-1, fds[1], -1});
    close(fds[1]);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

TEST_F(Tool, FileSizeLimitIsAFailedWrite)
{
    write_bytes(path("in.raw"), all_values(100000));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    // The tool inherits the limit; the test's own files stay far below it.
    const Result r = run({path("in.raw"), path("out.raw"), "8000"});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't write \"" + path("out.raw") + "\": File too large\n");
    EXPECT_FALSE(fs::exists(path("out.raw")));
}

TEST_F(Tool, OneFifoAsInputAndOutputIsRefused)
{
    ASSERT_EQ(mkfifo(path("io.fifo").c_str(), 0600), 0);
    fs::create_symlink(path("io.fifo"), path("io.link"));
    for (const std::string& out : {path("io.fifo"), path("io.link")}) {
        const Result r = run({path("io.fifo"), out, "8000"});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.out, "Can't open \"" + out + "\": it is the input file\n" + USAGE);
        EXPECT_TRUE(fs::is_fifo(path("io.fifo")));
    }
}

const Bytes SOURCE = all_values(100);

// The engine, but reading a stream that fails (EIO) after 100 bytes in place
// of the input the tool opened.
StreamResult on_failing_input(std::FILE* /*in*/, std::FILE* out, std::int32_t step)
{
    Failing source{SOURCE.data(), SOURCE.size(), EIO};
    std::FILE* failing = failing_stream(source, "rb");
    const StreamResult r = resample_stream(failing, out, step);
    std::fclose(failing);
    return r;
}

TEST_F(Tool, TheReasonShownIsTheFirstFailures)
{
    // The read fails (EIO); then closing /dev/full, which must write out
    // what the read left, fails too (ENOSPC).
    write_bytes(path("in.raw"), {});
    std::string in = path("in.raw");
    std::string out = "/dev/full";
    std::string from = "8000";
    char* argv[] = {nullptr, in.data(), out.data(), from.data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = ::run(4, argv, on_failing_input);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, "Can't read \"" + in + "\": " + std::strerror(EIO) + "\n");
}

TEST_F(Tool, RemovalThatFailsIsReported)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running the tool as another user needs root";
    // A sticky folder and an output writable by all, both of root's: another
    // user may truncate the output but not remove it.
    fs::permissions(dir, fs::perms::all);
    const std::string sticky = path("sticky");
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    const std::string out = sticky + "/out.raw";
    write_bytes(out, {1, 2, 3});
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read |
                             fs::perms::others_write);
    fs::create_directory(path("dir"));
    const std::string log = path("log");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, 1);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        const std::vector<std::string> words =
            command_line(POINTUP_BINARY, {path("dir"), out, "8000"}, true);
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(98);
    }
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(read_file(log), "Can't read \"" + path("dir") +
                                  "\": Is a directory\nCan't remove \"" + out +
                                  "\": Operation not permitted\n");
    EXPECT_TRUE(fs::exists(out));
}

#endif

} // namespace

// Runs that end early: signals, the file size limit, failures whose reason
// must be the first one's, one FIFO both ways, a removal that fails.
#include "cli.hpp"
#include "scripted_io.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The built tool, in a fresh folder.
class Faults : public Tool {};

// Signals, file size limits, FIFOs and sticky folders are POSIX.
#ifndef _WIN32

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

// The asynchronous signals that end a run; each removes the incomplete output.
const int ENDING[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
};

// A run of the tool held mid-way by a FIFO input: the first piece's output
// is written, and the tool waits for more.
struct HeldRun {
    pid_t pid;
    int feed;
};

HeldRun hold_run(const std::string& fifo, const std::string& out, const Bytes& piece,
                 const std::string& watched, Streams s = {})
{
    fs::remove(fifo);
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = spawn(POINTUP_BINARY, {fifo, out, "8000"}, s);
    // Opening waits for the tool to open the other end.
    const int feed = open(fifo.c_str(), O_WRONLY);
    EXPECT_GE(feed, 0);
    EXPECT_EQ(write(feed, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    const auto written = static_cast<std::uintmax_t>(
        determined(static_cast<std::int64_t>(piece.size()), exact_step(8000, 44100)));
    EXPECT_TRUE(grows_to(watched, written)) << watched;
    return {pid, feed};
}

const char* signal_name(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Signals that dump core need no core file from the tool.
void no_core_files()
{
    const rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
}

// Whether a first `sig` ends a stream's input rather than the run.
bool ends_the_input(int sig)
{
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

TEST_F(Faults, SignalMidRunRemovesTheOutputAndEndsByTheSignal)
{
    no_core_files();
    const Bytes piece = all_values(1000);
    for (const int sig : ENDING) {
        if (ends_the_input(sig))
            continue;
        // A symbolic link named as the output is never removed, nor what it
        // points to.
        for (const bool through_link : {false, true}) {
            const std::string what = std::string(strsignal(sig)) + (through_link ? ", link" : "");
            fs::remove(path("out.raw"));
            fs::remove(path("out.link"));
            if (through_link)
                fs::create_symlink(path("out.raw"), path("out.link"));
            const std::string out = path(through_link ? "out.link" : "out.raw");
            const HeldRun held = hold_run(path("in.fifo"), out, piece, path("out.raw"));
            kill(held.pid, sig);
            EXPECT_EQ(wait_for(held.pid), 128 + sig) << what;
            close(held.feed);
            EXPECT_EQ(fs::exists(path("out.raw")), through_link) << what;
            EXPECT_EQ(fs::is_symlink(path("out.link")), through_link) << what;
        }
    }
}

TEST_F(Faults, AFirstInterruptEndsAStreamAndKeepsTheTake)
{
    // A live take into a WAV file, ended as a terminal ends a pipeline:
    // every frame that came before the signal is converted, the sizes are
    // written, the status is 0. A second signal ends the run as any other
    // does; with a regular file as input, so does the first.
    no_core_files();
    const Bytes audio = all_values(1000);
    const Bytes stream = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 0xFFFFFFFF, audio);
    const Bytes wanted = closed_form(audio, exact_step(8000, 44100));
    const std::size_t data = find_chunk(wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 0), "data");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string what = strsignal(sig);
        fs::remove(path("take.wav"));
        fs::remove(path("in.fifo"));
        ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
        const int log = open(path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = spawn(POINTUP_BINARY, {path("in.fifo"), path("take.wav")}, {-1, log, -1});
        close(log);
        const int feed = open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
        // The header keeps room for RF64 (a JUNK chunk of 36 bytes).
        ASSERT_TRUE(grows_to(path("take.wav"), 36 + data + wanted.size())) << what;
        kill(pid, sig);
        EXPECT_EQ(wait_for(pid), 0) << what;
        close(feed);
        EXPECT_EQ(read_file(path("log")), "Can't read \"" + path("in.fifo") +
                                              "\": " + signal_name(sig) +
                                              " ended it; what came before is converted and kept\n")
            << what;
        const Bytes take = read_bytes(path("take.wav"));
        const std::size_t at = find_chunk(take, "data");
        ASSERT_NE(at, 0U) << what;
        EXPECT_EQ(le32(take, at - 4), wanted.size()) << what;
        EXPECT_EQ(le32(take, 4), take.size() - 8) << what;
        EXPECT_BYTES(Bytes(take.begin() + static_cast<std::ptrdiff_t>(at),
                           take.begin() + static_cast<std::ptrdiff_t>(at + wanted.size())),
                     wanted)
            << what;
    }
    // Two at once, the process stopped so that both are pending: the first
    // ends the input, the second the run.
    const HeldRun held = hold_run(path("in.fifo"), path("out.raw"), audio, path("out.raw"));
    kill(held.pid, SIGSTOP);
    kill(held.pid, SIGINT);
    kill(held.pid, SIGTERM);
    kill(held.pid, SIGCONT);
    EXPECT_EQ(wait_for(held.pid), 128 + SIGTERM);
    close(held.feed);
    EXPECT_FALSE(fs::exists(path("out.raw")));
    // A regular file is no take: the run is held by an output FIFO that is
    // not read, and the signal ends it.
    write_bytes(path("in.raw"), all_values(1 << 20));
    ASSERT_EQ(mkfifo(path("out.fifo").c_str(), 0600), 0);
    const pid_t pid = spawn(POINTUP_BINARY, {path("in.raw"), path("out.fifo"), "8000"});
    const int drain = open(path("out.fifo").c_str(), O_RDONLY);
    ASSERT_GE(drain, 0);
    unsigned char byte[1];
    ASSERT_TRUE(read_exactly(drain, byte, sizeof byte));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_for(pid), 128 + SIGINT);
    close(drain);
}

TEST_F(Faults, RemovalSparesWhatWasPutAtThePathMidRun)
{
    // The output is moved away while the tool waits for input, and a file
    // or a link of someone else's put at its path; then a signal or the
    // file size limit ends the run. Neither the newcomer nor what a link
    // points to may go, and the moved output stays where it was moved.
    no_core_files();
    const Bytes piece = all_values(1000);
    const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
    for (const bool by_signal : {true, false}) {
        for (const bool link : {false, true}) {
            const std::string what =
                std::string(by_signal ? "signal" : "size limit") + (link ? ", link" : ", file");
            for (const char* name : {"out.raw", "moved.raw", "victim.raw"})
                fs::remove(path(name));
            rlimit old{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit low = old;
            low.rlim_cur = rlim_t{64} * 1024;
            if (!by_signal) {
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
            }
            const int log = open(path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const HeldRun held =
                hold_run(path("in.fifo"), path("out.raw"), piece, path("out.raw"), {-1, log, -1});
            close(log);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
            fs::rename(path("out.raw"), path("moved.raw"));
            if (link) {
                write_bytes(path("victim.raw"), theirs);
                fs::create_symlink(path("victim.raw"), path("out.raw"));
            } else {
                write_bytes(path("out.raw"), theirs);
            }
            int status = 0;
            if (by_signal) {
                kill(held.pid, SIGUSR1);
                status = wait_for(held.pid);
            } else {
                // Enough for the output to pass the limit.
                const Bytes more = all_values(20000);
                EXPECT_EQ(write(held.feed, more.data(), more.size()),
                          static_cast<ssize_t>(more.size()));
                status = wait_for(held.pid);
            }
            close(held.feed);
            EXPECT_EQ(status, by_signal ? 128 + SIGUSR1 : 1) << what;
            EXPECT_BYTES(read_bytes(path(link ? "victim.raw" : "out.raw")), theirs) << what;
            EXPECT_EQ(fs::is_symlink(path("out.raw")), link) << what;
            EXPECT_TRUE(fs::exists(path("moved.raw"))) << what;
            EXPECT_EQ(read_file(path("log")),
                      by_signal ? "" : "Can't write \"" + path("out.raw") + "\": File too large\n")
                << what;
        }
    }
}

TEST_F(Faults, ReaderThatHasGoneEndsTheRunSilently)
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

TEST_F(Faults, AFailuresStatusSurvivesAReaderOfMessagesThatHasGone)
{
    // Messages go to standard output, a pipe nobody reads any more.
    write_bytes(path("in.raw"), {1, 2, 3});
    const struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{path("missing.raw"), path("out.raw"), "8000"}, 1},
        {{path("dir"), path("out.raw"), "8000"}, 1},
        {{path("in.raw"), path("out.raw"), "0"}, 2},
        {{path("in.raw")}, 2},
    };
    fs::create_directory(path("dir"));
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);
        const Result r = run(c.args, {-1, fds[1], -1});
        close(fds[1]);
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
}

TEST_F(Faults, ClosedStandardDescriptorsAreNotTakenByTheFiles)
{
    // Standard output is the output's file, so messages go to standard
    // error, which is closed: the output, a link to that file, must not
    // take descriptor 2 and receive them. The input, a folder, fails to
    // read; a link is never removed.
    fs::create_directory(path("dir"));
    fs::create_symlink(path("target.raw"), path("out.link"));
    for (const bool closed_input : {false, true}) {
        write_bytes(path("target.raw"), {});
        const int out = open(path("target.raw").c_str(), O_WRONLY);
        const int dir_fd = open(path("dir").c_str(), O_RDONLY | O_DIRECTORY);
        const Result r = closed_input
                             ? run({path("dir"), path("out.link"), "8000"}, {CLOSED, out, CLOSED})
                             : run({"-", path("out.link"), "8000"}, {dir_fd, out, CLOSED});
        close(out);
        close(dir_fd);
        EXPECT_EQ(r.status, 1) << closed_input;
        EXPECT_EQ(read_file(path("target.raw")), "") << closed_input;
    }
}

TEST_F(Faults, ABlockDeviceBothWaysIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "setting up a loop device needs root";
    const Bytes contents = all_values(std::size_t{64} * 1024);
    write_bytes(path("disk.img"), contents);
    const std::string attach = "losetup -f --show '" + path("disk.img") + "' 2>/dev/null";
    std::FILE* p = popen(attach.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string device = got ? std::string(line, std::strcspn(line, "\n")) : "";
    if (device.empty() || !fs::is_block_file(device))
        GTEST_SKIP() << "no loop device could be set up here (losetup, /dev/loop-control)";
    fs::create_symlink(device, path("disk.link"));
    for (const std::string& out : {device, path("disk.link")}) {
        const Result r = run({device, out, "8000", "16000"});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.out, "Can't open \"" + out + "\": it is the input file\n" + USAGE) << out;
    }
    EXPECT_EQ(std::system(("losetup -d '" + device + "'").c_str()), 0);
    EXPECT_BYTES(read_bytes(path("disk.img")), contents);
}

TEST_F(Faults, FileSizeLimitIsAFailedWrite)
{
    write_bytes(path("in.raw"), all_values(100000));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t{64} * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    // The tool inherits the limit; the test's own files stay far below it.
    const Result r = run({path("in.raw"), path("out.raw"), "8000"});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't write \"" + path("out.raw") + "\": File too large\n");
    EXPECT_FALSE(fs::exists(path("out.raw")));
}

TEST_F(Faults, OneFifoAsInputAndOutputIsRefused)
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

TEST_F(Faults, TheReasonShownIsTheFirstFailures)
{
    // The output, /dev/full, refuses the first write; the input would have
    // failed (EIO) on its next read, which never comes.
    Script script;
    script.data = all_values(100);
    script.error = EIO;
    write_bytes(path("in.raw"), {});
    std::string in = path("in.raw");
    std::string out = "/dev/full";
    std::string from = "8000";
    char* argv[] = {nullptr, in.data(), out.data(), from.data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = app::run(4, argv, scripted_input(script));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, "Can't write \"/dev/full\": " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(script.at, script.data.size());
}

TEST_F(Faults, RemovalThatFailsIsReported)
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
    // A copy of the tool that the other user can reach wherever the build
    // lies (a checkout in a folder only root may enter, say).
    const std::string tool = path("pointup");
    fs::copy_file(POINTUP_BINARY, tool);
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const std::string log = path("log");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, 1);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        const std::vector<std::string> words =
            command_line(tool, {"--raw", path("dir"), out, "8000"}, true);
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

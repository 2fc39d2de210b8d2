// Running the built tool from the end-to-end tests, in a fresh folder each.
#pragma once

#include "container.hpp"
#include "model.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <windows.h>

#include <io.h>
#else
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

#ifdef _WIN32
inline constexpr int O_BINARY_IF_ANY = O_BINARY;
#else
inline constexpr int O_BINARY_IF_ANY = 0;
#endif

struct Result {
    int status; // exit status, 128 + n after signal n, -1 when it never ended
    std::string out;
    std::string err;
};

// The descriptors a started program gets as its standard streams; -1 keeps
// the test's own (standard input then reads /dev/null), CLOSED starts the
// program with that descriptor closed (POSIX only).
inline constexpr int CLOSED = -2;
struct Streams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// The words that start `program`: a program of the target goes through the
// emulator, when the build has one.
inline std::vector<std::string> command_line(const std::string& program,
                                             const std::vector<std::string>& args, bool target)
{
    std::vector<std::string> words;
#ifdef POINTUP_EMULATOR
    std::istringstream emulator(POINTUP_EMULATOR);
    for (std::string w; target && std::getline(emulator, w, '|');)
        if (!w.empty())
            words.push_back(w);
#else
    (void)target;
#endif
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

#ifdef _WIN32
using Process = HANDLE;

// One argument as the C runtime splits a command line: quoted, with the
// backslashes before a quote doubled.
inline std::wstring quoted(const std::string& arg)
{
    std::wstring w(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.pop_back();
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : w) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        q.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, L'\\');
    return q + L"\"";
}

// A path of the build machine as a Windows program reaches it: one from the
// Unix root through Z:, as wine maps it.
inline std::string reachable(const std::string& path)
{
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

// Starts `program` with `args` on the given streams; null when it cannot
// start.
inline Process spawn(const std::string& program, const std::vector<std::string>& args,
                     Streams s = {}, bool target = true)
{
    std::vector<std::string> words = command_line(program, args, target);
    words[0] = reachable(words[0]);
    std::wstring line;
    for (const std::string& w : words)
        line += (line.empty() ? L"" : L" ") + quoted(w);
    const auto handle = [](int fd, DWORD standard) {
        // The runtime keeps a descriptor's handle as an integer.
        const HANDLE h = fd >= 0 ? reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
                                       _get_osfhandle(fd))
                                 : GetStdHandle(standard);
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        return h;
    };
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = handle(s.in, STD_INPUT_HANDLE);
    si.hStdOutput = handle(s.out, STD_OUTPUT_HANDLE);
    si.hStdError = handle(s.err, STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Wine now and then refuses to make a process with an internal error:
    // such a start is tried again, a few times. The call may write into the
    // command line it is given, so each try gets a fresh copy.
    bool started = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::wstring given = line;
        started = CreateProcessW(nullptr, given.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &si, &pi) != 0;
        error = started ? 0 : GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR)
            break;
    }
    EXPECT_TRUE(started) << "cannot start " << words[0] << ": error " << error;
    if (!started)
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The exit status of `pid`; a process still running after `seconds` is
// killed and gives -1.
inline int wait_for(Process pid, int seconds = 120)
{
    if (pid == nullptr)
        return -1;
    DWORD code = 0;
    if (WaitForSingleObject(pid, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the tool did not end within " << seconds << " s";
        TerminateProcess(pid, 1);
        WaitForSingleObject(pid, INFINITE);
        CloseHandle(pid);
        return -1;
    }
    GetExitCodeProcess(pid, &code);
    CloseHandle(pid);
    return static_cast<int>(code);
}
#else
using Process = pid_t;

// Starts `program` with `args` on the given streams; -1 when it cannot start.
inline Process spawn(const std::string& program, const std::vector<std::string>& args,
                     Streams s = {}, bool target = true)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (s.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, s.in, 0);
    else if (s.in != CLOSED)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (const int fd : {0, 1, 2})
        if ((fd == 0 ? s.in : fd == 1 ? s.out : s.err) == CLOSED)
            posix_spawn_file_actions_addclose(&actions, fd);
    if (s.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, s.out, 1);
    if (s.err >= 0)
        posix_spawn_file_actions_adddup2(&actions, s.err, 2);
    const std::vector<std::string> words = command_line(program, args, target);
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    EXPECT_EQ(error, 0) << "cannot start " << words[0];
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The exit status of `pid`, 128 + n when signal n ended it; a process that
// is still running after `seconds` is killed and gives -1.
inline int wait_for(Process pid, int seconds = 120)
{
    if (pid < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int wstatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the tool did not end within " << seconds << " s";
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(wstatus))
        return 128 + WTERMSIG(wstatus);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

#endif

// Paths in the tests are UTF-8 strings, as the tool's arguments are; on
// Windows a narrow path would be taken in the ANSI code page.
inline fs::path to_path(const std::string& utf8)
{
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return utf8;
#endif
}

inline std::string to_utf8(const fs::path& p)
{
#ifdef _WIN32
    const std::u8string u = p.u8string();
    return {u.begin(), u.end()};
#else
    return p.string();
#endif
}

inline std::string read_file(const std::string& file)
{
    std::ifstream f(to_path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline Bytes read_bytes(const std::string& file)
{
    const std::string s = read_file(file);
    return {s.begin(), s.end()};
}

inline void write_bytes(const std::string& file, const Bytes& data)
{
    std::ofstream(to_path(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

#ifndef _WIN32
// Reads exactly `size` bytes from `fd`, or fails when they have not come
// within 10 s.
inline testing::AssertionResult read_exactly(int fd, unsigned char* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return testing::AssertionFailure()
                   << "only " << got << " of " << size << " bytes arrived within 10 s";
        const ssize_t n = read(fd, data + got, size - got);
        if (n <= 0)
            return testing::AssertionFailure()
                   << "the output ended after " << got << " of " << size << " bytes";
        got += static_cast<std::size_t>(n);
    }
    return testing::AssertionSuccess();
}

// Writes `input` to `fd` in small pieces of uneven sizes (1 to 97 bytes), as
// a live source might; false at the first write that fails.
inline testing::AssertionResult feed_unevenly(int fd, const Bytes& input)
{
    std::size_t piece = 1;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        piece = std::min(piece * 7 % 97 + 1, input.size() - at);
        if (::write(fd, input.data() + at, piece) != static_cast<ssize_t>(piece))
            return testing::AssertionFailure() << "the write at " << at << " failed";
    }
    return testing::AssertionSuccess();
}

// Writes `input` to `to` in pieces of `piece` bytes, and after each reads
// from `from` all the output it determines at `step` into `got`, before the
// next piece is written: a converter that holds output back stalls here.
inline testing::AssertionResult in_lockstep(int to, int from, const Bytes& input, std::size_t piece,
                                            std::int64_t step, Bytes& got)
{
    got.assign(static_cast<std::size_t>(determined(static_cast<std::int64_t>(input.size()), step)),
               0);
    std::size_t done = 0;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::size_t n = std::min(piece, input.size() - at);
        if (::write(to, input.data() + at, n) != static_cast<ssize_t>(n))
            return testing::AssertionFailure() << "the write of the piece at " << at << " failed";
        const auto upto =
            static_cast<std::size_t>(determined(static_cast<std::int64_t>(at + n), step));
        testing::AssertionResult arrived = read_exactly(from, got.data() + done, upto - done);
        if (!arrived)
            return arrived << ", piece at " << at;
        done = upto;
    }
    return testing::AssertionSuccess();
}

#endif

class TempDir : public testing::Test {
  protected:
    fs::path dir;

    void SetUp() override
    {
#ifdef _WIN32
        // Process numbers come round again, and a run that was killed leaves
        // its folder: the first name not taken is ours.
        static int made = 0;
        do
            dir = fs::temp_directory_path() /
                  ("pointup-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(++made));
        while (!fs::create_directory(dir) && made < 1000);
#else
        std::string tmpl = (fs::temp_directory_path() / "pointup-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
#endif
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
#ifdef _WIN32
        // The prefix lifts the old 260-character limit on paths.
        std::error_code ignored;
        fs::remove_all(L"\\\\?\\" + dir.wstring(), ignored);
#else
        fs::remove_all(dir);
#endif
    }

    std::string path(const std::string& name) const
    {
        return to_utf8(dir / to_path(name));
    }

    // Runs `program` to the end; what it writes to standard output and
    // error is kept unless `s` sends it elsewhere.
    Result run_program(const std::string& program, const std::vector<std::string>& args,
                       Streams s = {}, bool target = true) const
    {
        const std::string out_log = path(".stdout");
        const std::string err_log = path(".stderr");
        constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY_IF_ANY;
        const int out = s.out != -1 ? -1 : open(out_log.c_str(), flags, 0600);
        const int err = s.err != -1 ? -1 : open(err_log.c_str(), flags, 0600);
        if (s.out == -1)
            s.out = out;
        if (s.err == -1)
            s.err = err;
        const Process pid = spawn(program, args, s, target);
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        Result r{wait_for(pid), read_file(out_log), read_file(err_log)};
        fs::remove(out_log);
        fs::remove(err_log);
        return r;
    }

    // Names of the files in a folder, to show what a run left behind.
    static std::vector<std::string> listing(const fs::path& where)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(where))
            if (to_utf8(e.path().filename())[0] != '.')
                names.push_back(to_utf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> listing() const
    {
        return listing(dir);
    }
};

#ifdef POINTUP_BINARY
// Whether this build reads and writes FLAC (through libFLAC), and the line
// that names the containers a stream of unknown length can go into.
inline bool flac_built()
{
    return container::named("flac") != nullptr;
}

inline std::string streaming_types()
{
    return std::string("-t wav, -t rifx, -t caf, -t au") + (flac_built() ? ", -t flac" : "") +
           " or -t raw streams";
}

inline const std::string USAGE = "Usage: .exe input output from [to]\n"
                                 "  Upsample with 'point' filter ('nearest' filter')\n"
                                 "    input  - input 8 bit mono signed/unsigned RAW PCM\n"
                                 "    output - output 8 bit mono signed/unsigned RAW PCM\n"
                                 "    from   - input sample rate\n"
                                 "    to     - output sample rate (default: 44100)\n"
                                 "\n"
                                 "Author: " POINTUP_CONTACT "\n";

// The built tool, in a fresh folder.
class Tool : public TempDir {
  protected:
    Result run(const std::vector<std::string>& args, Streams s = {}) const
    {
        return run_program(POINTUP_BINARY, args, s);
    }

    // Runs a shell script in the test's folder, where $P starts the tool
    // (through the target's emulator, if any).
    Result sh(const std::string& script) const
    {
        std::string launcher = "#!/bin/sh\nexec";
        for (std::string word : command_line(POINTUP_BINARY, {}, true)) {
            for (std::size_t at = 0; (at = word.find('\'', at)) != std::string::npos; at += 4)
                word.replace(at, 1, "'\\''");
            launcher += " '" + word + "'";
        }
        launcher += " \"$@\"\n";
        write_bytes(path(".pointup"), Bytes(launcher.begin(), launcher.end()));
        fs::permissions(path(".pointup"), fs::perms::owner_all);
        return run_program(
            "sh", {"-c", "cd \"$1\" && P=./.pointup && " + script, "sh", to_utf8(dir)}, {}, false);
    }
};
#endif

// WAV files are made and read back by other programs through a shell, which
// the Windows build has not.
#ifndef _WIN32
inline bool have(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

#define NEED_MAKERS()                                                                              \
    do {                                                                                           \
        if (!have("sox") || !have("ffmpeg") || !have("ffprobe"))                                   \
            GTEST_SKIP() << "sox, ffmpeg and ffprobe make and read the WAV files here";            \
    } while (0)
#endif

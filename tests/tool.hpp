// Running the built tool from the end-to-end tests, in a fresh folder each.
#pragma once

#include "model.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

struct Result {
    int status; // exit status, 128 + n after signal n, -1 when it never ended
    std::string out;
    std::string err;
};

// The descriptors a started program gets as its standard streams; -1 keeps
// the test's own (standard input then reads /dev/null).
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

// Starts `program` with `args` on the given streams; -1 when it cannot start.
inline pid_t spawn(const std::string& program, const std::vector<std::string>& args,
                   Streams s = {}, bool target = true)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (s.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, s.in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
inline int wait_for(pid_t pid, int seconds = 120)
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

inline std::string read_file(const std::string& file)
{
    std::ifstream f(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline Bytes read_bytes(const std::string& file)
{
    const std::string s = read_file(file);
    return {s.begin(), s.end()};
}

inline void write_bytes(const std::string& file, const Bytes& data)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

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

class TempDir : public testing::Test {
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

    // Runs `program` to the end; what it writes to standard output and
    // error is kept unless `s` sends it elsewhere.
    Result run_program(const std::string& program, const std::vector<std::string>& args,
                       Streams s = {}, bool target = true) const
    {
        const std::string out_log = path(".stdout");
        const std::string err_log = path(".stderr");
        const int out = s.out >= 0 ? -1 : open(out_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = s.err >= 0 ? -1 : open(err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (s.out < 0)
            s.out = out;
        if (s.err < 0)
            s.err = err;
        const pid_t pid = spawn(program, args, s, target);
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
    std::vector<std::string> listing(const fs::path& where) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(where))
            if (e.path().filename().string()[0] != '.')
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> listing() const { return listing(dir); }
};

#ifdef POINTUP_BINARY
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
};
#endif

// Running the built tool from the end-to-end tests, in a fresh folder each.
#pragma once

#include "model.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
};

// Starts `program` with `args`, its standard output on `out_fd`.
inline pid_t spawn(const std::string& program, const std::vector<std::string>& args, int out_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0)
        << program;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of a process that ended normally, or -1.
inline int wait_for(pid_t pid)
{
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus));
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

    // Runs `program` to the end, its standard output kept.
    Result run_program(const std::string& program, const std::vector<std::string>& args) const
    {
        const std::string log = path(".stdout");
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        const pid_t pid = spawn(program, args, fd);
        close(fd);
        Result r{wait_for(pid), read_file(log)};
        fs::remove(log);
        return r;
    }

    // Names of the files in a folder, to show what a run left behind.
    std::vector<std::string> listing(const fs::path& where) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(where))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> listing() const { return listing(dir); }
};

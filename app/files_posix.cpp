// The platform pair for POSIX systems: files, identities, removal, signals.
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace app {

void open_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is `fd`, since those below it are open.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            (void)dup2(null, fd);
            (void)close(null);
        }
    }
}

int open_input(const char* path)
{
    return is_standard(path) ? 0 : open(path, O_RDONLY | O_CLOEXEC);
}

int open_output(const char* path)
{
    return is_standard(path) ? 1 : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int make_folder(const char* path)
{
    return mkdir(path, 0777) == 0 || errno == EEXIST ? 0 : errno;
}

int run_each(std::size_t count, unsigned jobs, int (*job)(std::size_t, void*), void* context)
{
    int worst = 0;
    const auto take = [&worst](int wstatus) {
        const int status = WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                           : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus)
                                                : 1;
        worst = status > worst ? status : worst;
    };
    unsigned running = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (running >= (jobs > 0 ? jobs : 1)) {
            int wstatus = 0;
            if (wait(&wstatus) > 0) {
                take(wstatus);
                --running;
            }
        }
        // Nothing buffered may be written twice, by the parent and a child.
        (void)std::fflush(nullptr);
        const pid_t pid = jobs > 1 ? fork() : -1;
        if (pid == 0) {
            const int status = job(i, context);
            (void)std::fflush(nullptr);
            _exit(status);
        }
        if (pid > 0) {
            ++running;
            continue;
        }
        // One at a time, or no process to be had: here.
        const int status = job(i, context);
        worst = status > worst ? status : worst;
    }
    for (int wstatus = 0; running > 0 && wait(&wstatus) > 0; --running)
        take(wstatus);
    return worst;
}

int close_file(int fd)
{
    return close(fd) == 0 ? 0 : errno;
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(fd, data, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void grow_pipe(int fd)
{
#ifdef F_SETPIPE_SZ
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    // Unprivileged, the limit is /proc/sys/fs/pipe-max-size (1 MiB unless
    // lowered): try less until the system takes it.
    for (int size = 1 << 20; size > (1 << 16); size /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0)
            return;
#else
    (void)fd;
#endif
}

#ifdef __linux__
namespace {

// Whether the file open as `fd` lies on a filesystem of this magic.
bool on_filesystem(int fd, long magic)
{
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == magic;
}

} // namespace
#endif

int reserve(int fd, std::uint64_t bytes)
{
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // ext2, ext3 and ext4 share their magic; the others are not measured.
    constexpr long EXT4_MAGIC = 0xEF53;
    if (bytes == 0 || !on_filesystem(fd, EXT4_MAGIC))
        return 0;
    // Kept to the size written: a run that ends early leaves no hole.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0)
        return 0;
    return errno == ENOSPC || errno == EDQUOT ? errno : 0;
#else
    (void)fd;
    (void)bytes;
    return 0;
#endif
}

bool writes_cheaply(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode))
        return true;
#ifdef __linux__
    constexpr long TMPFS_MAGIC = 0x01021994;
    return S_ISREG(st.st_mode) && on_filesystem(fd, TMPFS_MAGIC);
#else
    return false;
#endif
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = pread(fd, data, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool write_at(int fd, std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = pwrite(fd, at, size, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += put;
        offset += static_cast<std::uint64_t>(put);
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

namespace {

// The asynchronous signals that end a run early and must not leave an
// incomplete output. Program errors (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS)
// keep their default.
constexpr int ENDING[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t ending_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING)
        sigaddset(&set, sig);
    return set;
}

FileId from_stat(int found, const struct stat& st)
{
    if (found != 0)
        return {FileKind::UNKNOWN, 0, 0, 0};
    const FileKind kind = S_ISREG(st.st_mode)    ? FileKind::REGULAR
                          : S_ISFIFO(st.st_mode) ? FileKind::FIFO
                          : S_ISBLK(st.st_mode)  ? FileKind::BLOCK
                                                 : FileKind::OTHER;
    return {kind, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            kind == FileKind::REGULAR ? static_cast<std::uint64_t>(st.st_size) : 0};
}

// The output to remove, as its path and the file the tool created there;
// changed only while the ending signals are blocked.
const char* volatile armed_path = nullptr;
volatile dev_t armed_dev = 0;
volatile ino_t armed_ino = 0;

// Unlinks the armed path if it still names the very file the tool created:
// whatever has been put there since (another file, a link) is left alone.
// Only async-signal-safe calls, for the signal handler.
int remove_if_ours()
{
    const char* path = armed_path;
    struct stat st {};
    if (path == nullptr || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != armed_dev || st.st_ino != armed_ino)
        return 0;
    return unlink(path) == 0 ? 0 : errno;
}

// The stream input a first SIGINT, SIGTERM or SIGHUP ends, the null device
// put in its place then, and the signal that did; changed only while the
// ending signals are blocked.
volatile int ending_input = -1;
volatile int null_input = -1;
volatile sig_atomic_t ended_by = 0;

bool ends_input(int sig)
{
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

void on_signal(int sig)
{
    // The descriptor then reads the null device: a read under way returns
    // (restarted, it reads the end), and so does every one after it, with
    // no window in which the signal could be missed.
    if (ends_input(sig) && ending_input >= 0 && ended_by == 0) {
        ended_by = sig;
        (void)dup2(null_input, ending_input);
        return;
    }
    (void)remove_if_ours();
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

// Runs `change` with the ending signals blocked, so that the handler sees
// the armed output whole or not at all.
template <typename Change>
void with_signals_blocked(Change change)
{
    const sigset_t block = ending_set();
    sigset_t old;
    (void)sigprocmask(SIG_BLOCK, &block, &old);
    change();
    (void)sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

FileId identify(const char* path, int standard_fd)
{
    if (is_standard(path))
        return identify_fd(standard_fd);
    struct stat st {};
    const int found = stat(path, &st);
    return from_stat(found, st);
}

FileId identify_fd(int fd)
{
    struct stat st {};
    const int found = fstat(fd, &st);
    return from_stat(found, st);
}

std::int64_t offset_of(int fd)
{
    return lseek(fd, 0, SEEK_CUR);
}

bool seek_to(int fd, std::uint64_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void arm_removal(const char* path, int out)
{
    if (is_standard(path))
        return;
    struct stat named {};
    struct stat opened {};
    if (lstat(path, &named) != 0 || fstat(out, &opened) != 0 || !S_ISREG(named.st_mode) ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return;
    with_signals_blocked([&] {
        armed_dev = opened.st_dev;
        armed_ino = opened.st_ino;
        armed_path = path;
    });
}

int remove_armed()
{
    int error = 0;
    with_signals_blocked([&] {
        error = remove_if_ours();
        armed_path = nullptr;
    });
    return error;
}

void disarm_removal()
{
    with_signals_blocked([] { armed_path = nullptr; });
}

void guard_signals()
{
    (void)std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_signal;
    // Each handler blocks the others, so that a second signal cannot end the
    // process before the first has removed the output.
    action.sa_mask = ending_set();
    action.sa_flags = SA_RESTART;
    // A signal ignored from the start (as nohup and background jobs set it
    // up) stays ignored.
    for (const int sig : ENDING) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            (void)sigaction(sig, &action, nullptr);
    }
}

void end_input_on_signal(int in)
{
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0)
        return;
    with_signals_blocked([&] {
        null_input = null;
        ending_input = in;
    });
}

const char* input_ended_by()
{
    switch (ended_by) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return nullptr;
    }
}

void quiet_broken_pipe()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

} // namespace app

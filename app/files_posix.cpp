#include "files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

std::FILE* open_input(const char* path)
{
    return is_standard(path) ? stdin : std::fopen(path, "rb");
}

std::FILE* open_output(const char* path)
{
    return is_standard(path) ? stdout : std::fopen(path, "wb");
}

namespace {

// The signals that end a run early and must not leave an incomplete output.
constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP};

FileId from_stat(int found, const struct stat& st)
{
    if (found != 0)
        return {FileKind::UNKNOWN, 0, 0};
    const FileKind kind = S_ISREG(st.st_mode)    ? FileKind::REGULAR
                          : S_ISFIFO(st.st_mode) ? FileKind::FIFO
                                                 : FileKind::OTHER;
    return {kind, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The output a signal removes, when the path still names this regular file;
// changed only while the signals are blocked.
const char* volatile signal_path = nullptr;
volatile dev_t signal_dev = 0;
volatile ino_t signal_ino = 0;

void on_signal(int sig)
{
    // Only async-signal-safe calls: lstat, unlink, signal, raise.
    const char* path = signal_path;
    struct stat st {};
    if (path != nullptr && lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == signal_dev && st.st_ino == signal_ino)
        (void)unlink(path);
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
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

bool removable_output(const char* path, std::FILE* out)
{
    if (is_standard(path))
        return false;
    struct stat named {};
    const int found = lstat(path, &named);
    const FileId open = identify_fd(fileno(out));
    return found == 0 && S_ISREG(named.st_mode) && open.kind == FileKind::REGULAR &&
           same_identity(from_stat(found, named), open);
}

int remove_path(const char* path)
{
    return unlink(path) == 0 ? 0 : errno;
}

void guard_signals()
{
    (void)std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Each handler blocks the others, so that a second signal cannot end the
    // process before the first has removed the output.
    for (const int sig : ENDING)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    // A signal ignored from the start (as nohup and background jobs set it
    // up) stays ignored.
    for (const int sig : ENDING) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            (void)sigaction(sig, &action, nullptr);
    }
}

void remove_on_signal(const char* path, std::FILE* out)
{
    // Blocked while the three values change, so the handler sees all or none.
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    for (const int sig : ENDING)
        sigaddset(&block, sig);
    (void)sigprocmask(SIG_BLOCK, &block, &old);
    signal_path = nullptr;
    if (path != nullptr) {
        struct stat st {};
        if (fstat(fileno(out), &st) == 0) {
            signal_dev = st.st_dev;
            signal_ino = st.st_ino;
            signal_path = path;
        }
    }
    (void)sigprocmask(SIG_SETMASK, &old, nullptr);
}

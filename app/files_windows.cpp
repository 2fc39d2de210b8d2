#include "files.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

// A path as UTF-16, for the wide API; Windows paths are at most 32767 units.
struct WidePath {
    wchar_t text[32768];
    bool ok;
};

WidePath& widen(const char* path)
{
    static WidePath slots[2];
    static int next = 0;
    WidePath& w = slots[next];
    next = 1 - next;
    w.ok = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, w.text, 32768) > 0;
    return w;
}

FileId from_handle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0)
        return {FileKind::UNKNOWN, 0, 0};
    const DWORD type = GetFileType(h);
    const FileKind kind =
        type == FILE_TYPE_PIPE ? FileKind::FIFO
        : type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            ? FileKind::REGULAR
            : FileKind::OTHER;
    return {kind, info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Opens `path` for its attributes alone, following links unless `flags`
// says otherwise.
HANDLE open_attributes(const char* path, DWORD flags)
{
    const WidePath& w = widen(path);
    if (!w.ok)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(w.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

FileId identify_path(const char* path, DWORD flags)
{
    const HANDLE h = open_attributes(path, flags);
    const FileId id = from_handle(h);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return id;
}

// The output a signal removes; the handler runs on a thread of its own.
WidePath signal_path{};
volatile LONG signal_armed = 0;

void on_signal(int sig)
{
    // The output was opened with FILE_SHARE_DELETE, so it can go while open.
    if (signal_armed != 0)
        (void)DeleteFileW(signal_path.text);
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

} // namespace

std::FILE* open_input(const char* path)
{
    if (is_standard(path)) {
        (void)_setmode(_fileno(stdin), _O_BINARY);
        return stdin;
    }
    const WidePath& w = widen(path);
    return w.ok ? _wfopen(w.text, L"rb") : nullptr;
}

std::FILE* open_output(const char* path)
{
    if (is_standard(path)) {
        (void)std::fflush(stdout);
        (void)_setmode(_fileno(stdout), _O_BINARY);
        return stdout;
    }
    const WidePath& w = widen(path);
    if (!w.ok)
        return nullptr;
    // Shared for deletion, so that a signal can remove it while it is open.
    const HANDLE h =
        CreateFileW(w.text, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (f == nullptr)
        _close(fd);
    return f;
}

FileId identify(const char* path, int standard_fd)
{
    return is_standard(path) ? identify_fd(standard_fd) : identify_path(path, 0);
}

FileId identify_fd(int fd)
{
    return from_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

bool removable_output(const char* path, std::FILE* out)
{
    if (is_standard(path))
        return false;
    const HANDLE h = open_attributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool link = GetFileInformationByHandle(h, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const FileId named = from_handle(h);
    CloseHandle(h);
    const FileId open = identify_fd(_fileno(out));
    return !link && named.kind == FileKind::REGULAR && open.kind == FileKind::REGULAR &&
           same_identity(named, open);
}

int remove_path(const char* path)
{
    const WidePath& w = widen(path);
    if (!w.ok)
        return EINVAL;
    return _wunlink(w.text) == 0 ? 0 : errno;
}

void guard_signals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGBREAK})
        (void)std::signal(sig, on_signal);
}

void remove_on_signal(const char* path, std::FILE* /*out*/)
{
    InterlockedExchange(&signal_armed, 0);
    if (path != nullptr) {
        signal_path = widen(path);
        InterlockedExchange(&signal_armed, signal_path.ok ? 1 : 0);
    }
}

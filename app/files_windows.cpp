// The platform pair for Windows: wide paths, identities by volume and file
// index, removal through the output's own handle, console signals.
#include "files.hpp"

#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace app {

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

// The system's handle behind a descriptor, which the runtime keeps as an
// integer.
HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

FileId from_handle(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return {FileKind::UNKNOWN, 0, 0, 0};
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) == 0) {
        if (type != FILE_TYPE_DISK)
            return {FileKind::UNKNOWN, 0, 0, 0};
        // A disk file whose volume the system will not tell, as wine gives
        // the standard streams a shell opened: its file ID alone, where that
        // is known (0 where not).
        FILE_ID_INFO id{};
        std::uint64_t index = 0;
        if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id) != 0)
            std::memcpy(&index, id.FileId.Identifier, sizeof index);
        LARGE_INTEGER size{};
        (void)GetFileSizeEx(h, &size);
        return {FileKind::VOLUME_UNKNOWN, 0, index, static_cast<std::uint64_t>(size.QuadPart)};
    }
    const FileKind kind =
        type == FILE_TYPE_PIPE ? FileKind::FIFO
        : type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            ? FileKind::REGULAR
            : FileKind::OTHER;
    return {kind, info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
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

// A handle of the tool's own on the output it created, for removal: marking
// it for deletion removes that very file, whatever the path names by then.
// The handler runs on a thread of its own.
volatile HANDLE armed = nullptr;

// Marks the armed output for deletion, which happens when its last handle
// closes; returns the system's error or 0.
DWORD delete_armed()
{
    const HANDLE h = armed;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    if (h == nullptr ||
        SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != 0)
        return 0;
    return GetLastError();
}

void on_signal(int sig)
{
    (void)delete_armed();
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

} // namespace

void open_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) >= 0)
            continue;
        const int null = _wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null >= 0 && null != fd) {
            (void)_dup2(null, fd);
            (void)_close(null);
        }
    }
}

char** utf8_arguments(int argc, wchar_t* wargv[], int& invalid)
{
    invalid = 0;
    // A command line is at most 32767 UTF-16 units, each at most 3 UTF-8
    // bytes, and holds at most one argument per two units.
    static char text[3 * 32768 + 16384];
    static char* argv[16384 + 1];
    std::size_t used = 0;
    for (int i = 0; i < argc && i < 16384; ++i) {
        argv[i] = text + used;
        const auto room = static_cast<int>(sizeof text - used);
        int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wargv[i], -1, text + used, room,
                                    nullptr, nullptr);
        if (n == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
            if (invalid == 0)
                invalid = i;
            n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, text + used, room, nullptr, nullptr);
        }
        if (n == 0 && used < sizeof text)
            text[used++] = '\0';
        else
            used += static_cast<std::size_t>(n);
    }
    argv[argc < 16384 ? argc : 16384] = nullptr;
    // Line ends become CR LF on a console only; files and pipes get the
    // bytes as they are.
    for (const int fd : {1, 2})
        if (_isatty(fd) == 0)
            (void)_setmode(fd, _O_BINARY);
    return argv;
}

int open_input(const char* path)
{
    if (is_standard(path)) {
        (void)_setmode(0, _O_BINARY);
        return 0;
    }
    const WidePath& w = widen(path);
    if (!w.ok) {
        errno = EINVAL;
        return -1;
    }
    const int fd = _wopen(w.text, _O_RDONLY | _O_BINARY);
    // A folder opens on POSIX and fails to read; here it fails to open: the
    // same reason either way.
    const DWORD attributes = fd < 0 ? GetFileAttributesW(w.text) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        errno = EISDIR;
    return fd;
}

int open_output(const char* path)
{
    if (is_standard(path)) {
        (void)std::fflush(stdout);
        (void)_setmode(1, _O_BINARY);
        return 1;
    }
    const WidePath& w = widen(path);
    if (!w.ok) {
        errno = EINVAL;
        return -1;
    }
    // With the right to delete, so that removal can go through the handle.
    const HANDLE h = CreateFileW(w.text, GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

int close_file(int fd)
{
    return _close(fd) == 0 ? 0 : errno;
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size)
{
    return _read(fd, data, static_cast<unsigned>(size));
}

bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const int put = _write(fd, at, static_cast<unsigned>(size));
        if (put < 0)
            return false;
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void grow_pipe(int /*fd*/)
{
    // Windows pipes are made with their size by whoever makes them.
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* data, std::size_t size)
{
    const std::int64_t here = _lseeki64(fd, 0, SEEK_CUR);
    if (here < 0 || _lseeki64(fd, static_cast<std::int64_t>(offset), SEEK_SET) < 0)
        return -1;
    const int got = _read(fd, data, static_cast<unsigned>(size));
    const int error = errno;
    if (_lseeki64(fd, here, SEEK_SET) < 0)
        return -1;
    errno = error;
    return got;
}

bool write_at(int fd, std::uint64_t offset, const void* data, std::size_t size)
{
    HANDLE const h = handle_of(fd);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    // A write at an offset moves the file pointer: put it back after.
    LARGE_INTEGER here{};
    LARGE_INTEGER none{};
    if (SetFilePointerEx(h, none, &here, FILE_CURRENT) == 0 ||
        WriteFile(h, data, static_cast<DWORD>(size), &put, &at) == 0 || put != size ||
        SetFilePointerEx(h, here, nullptr, FILE_BEGIN) == 0) {
        errno = EIO;
        return false;
    }
    return true;
}

FileId identify(const char* path, int standard_fd)
{
    return is_standard(path) ? identify_fd(standard_fd) : identify_path(path, 0);
}

FileId identify_fd(int fd)
{
    return from_handle(handle_of(fd));
}

std::int64_t offset_of(int fd)
{
    return _lseeki64(fd, 0, SEEK_CUR);
}

bool seek_to(int fd, std::uint64_t offset)
{
    return _lseeki64(fd, static_cast<std::int64_t>(offset), SEEK_SET) >= 0;
}

void arm_removal(const char* path, int out)
{
    if (is_standard(path))
        return;
    const HANDLE h = open_attributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool link = GetFileInformationByHandle(h, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const FileId named = from_handle(h);
    CloseHandle(h);
    HANDLE const open = handle_of(out);
    if (link || named.kind != FileKind::REGULAR || !same_identity(named, from_handle(open)))
        return;
    HANDLE own = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), open, GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) != 0)
        armed = own;
}

int remove_armed()
{
    const DWORD error = delete_armed();
    disarm_removal();
    if (error == 0)
        return 0;
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : EIO;
}

void disarm_removal()
{
    const HANDLE h = InterlockedExchangePointer(&armed, nullptr);
    if (h != nullptr)
        CloseHandle(h);
}

void guard_signals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGBREAK})
        (void)std::signal(sig, on_signal);
}

void end_input_on_signal(int /*in*/) {}

int make_folder(const char* path)
{
    const WidePath& w = widen(path);
    if (!w.ok)
        return EINVAL;
    return _wmkdir(w.text) == 0 || errno == EEXIST ? 0 : errno;
}

int run_each(std::size_t count, unsigned /*jobs*/, int (*job)(std::size_t, void*), void* context)
{
    // One after the other: the tool's blocks are its process's.
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int status = job(i, context);
        worst = status > worst ? status : worst;
    }
    return worst;
}

int reserve(int /*fd*/, std::uint64_t /*bytes*/)
{
    return 0;
}

// Not measured here: the blocks stay as large as they were.
bool writes_cheaply(int /*fd*/)
{
    return false;
}

const char* input_ended_by()
{
    return nullptr;
}

void quiet_broken_pipe()
{
    // Windows has no SIGPIPE: a write to a pipe whose reader has gone fails.
}

} // namespace app

// What differs between systems, behind a few functions: the arguments,
// opening a path or `-`, reading and writing, the identity of a file,
// removing an incomplete output, signals. Paths are the command line's bytes
// (UTF-8 on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

// What separates a path's folders from its name.
#ifdef _WIN32
inline constexpr const char* PATH_SEPARATORS = "/\\";
#else
inline constexpr const char* PATH_SEPARATORS = "/";
#endif

// Makes the folder `path` where it does not exist: 0, or the errno.
int make_folder(const char* path);

// Runs job(i, context) for every i below `count`, up to `jobs` at once, each
// in a process of its own where the system makes them cheaply (POSIX: a
// fork, whose output reaches the same streams); one after the other
// elsewhere. Returns the worst status, 128 + n for a job signal n ended.
int run_each(std::size_t count, unsigned jobs, int (*job)(std::size_t, void*), void* context);

// `-` names standard input as the input and standard output as the output.
inline bool is_standard(const char* path)
{
    return path[0] == '-' && path[1] == '\0';
}

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so
// that no file of the tool's takes a standard stream's number.
void open_closed_standard_streams();

#ifdef _WIN32
// The UTF-16 command line as UTF-8, with the standard streams that are not
// consoles in binary mode. `invalid` is the place of the first argument
// that is not valid UTF-16 (a lone surrogate), shown with U+FFFD in its
// place, or 0: such a name must reach no file, for U+FFFD would name
// another.
char** utf8_arguments(int argc, wchar_t* wargv[], int& invalid);
#endif

// Opens `path` for reading, or standard input for `-`, in binary mode: a
// descriptor, or -1 with errno set (EISDIR for a folder that cannot be
// opened as a file).
int open_input(const char* path);

// Creates or truncates `path` for writing, or takes standard output as the
// shell set it up for `-` (not reopened, so nothing is truncated), in binary
// mode: a descriptor, or -1 with errno set.
int open_output(const char* path);

// Closes `fd`; returns 0 or the errno of the failure.
int close_file(int fd);

// Reads what has arrived on `fd`, at most `size` bytes, without waiting for
// more once something has: the count, 0 at the end, or -1 with errno set.
std::ptrdiff_t read_some(int fd, void* data, std::size_t size);

// Writes all `size` bytes to `fd`, or returns false with errno set.
bool write_all(int fd, const void* data, std::size_t size);

// Writes `size` bytes at `offset` of the regular file open as `fd`, leaving
// where the next write goes alone; false with errno set.
// Asks for a pipe's buffer of 1 MiB, or as much as the system allows, when
// `fd` is a pipe: fewer, larger reads and writes on each side. Nothing
// changes where it is no pipe or the system says no.
void grow_pipe(int fd);

// Reserves the blocks of `bytes` bytes of the regular file open as `fd`,
// its size left as it is, on filesystems where writing into reserved blocks
// measures faster (ext4: whole extents at once; not tmpfs, which loses):
// 0, or the errno of a reservation refused for want of room (ENOSPC), which
// a write would have met later. Elsewhere, or where the system cannot
// reserve, nothing is done and 0 returned.
int reserve(int fd, std::uint64_t bytes);

// Whether a write to `fd` costs little beside the copy it makes, so that
// output measures faster in blocks small enough to be written while still
// in cache: a pipe, or a file on tmpfs (not ext4, where each write does
// the filesystem's own work and fewer, larger ones win).
bool writes_cheaply(int fd);

// Reads up to `size` bytes at `offset` of the regular file open as `fd`,
// where it is read next left as it was: the count, 0 at the end, -1 with
// errno set.
std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* data, std::size_t size);

bool write_at(int fd, std::uint64_t offset, const void* data, std::size_t size);

// VOLUME_UNKNOWN: a disk file whose volume the system would not tell (wine,
// for a stream a shell opened); its index is its file ID where that is
// known, else 0.
enum class FileKind { UNKNOWN, VOLUME_UNKNOWN, REGULAR, FIFO, BLOCK, OTHER };

// Which file a name leads to: two names with the same identity are one file.
struct FileId {
    FileKind kind;
    std::uint64_t volume;
    std::uint64_t index;
    std::uint64_t size; // of a regular file
};

// The file `path` leads to, links followed; `-` is standard input or output
// as `standard_fd` (0 or 1) says. UNKNOWN when there is no such file.
FileId identify(const char* path, int standard_fd);

// The file open as descriptor `fd`.
FileId identify_fd(int fd);

// Where `fd` is read or written now, in bytes from the start; -1 where it
// has no such place (a pipe).
std::int64_t offset_of(int fd);

// Moves where `fd` is read to `offset` from the start; false (errno set)
// when it cannot be.
bool seek_to(int fd, std::uint64_t offset);

// The bytes of the regular file open as `fd` from where it is read now to
// its end; UINT64_MAX when that is not known: not a regular file, or one
// that reports no size (procfs and the like).
inline std::uint64_t bytes_left(int fd)
{
    const FileId id = identify_fd(fd);
    const std::int64_t at = offset_of(fd);
    if (id.kind != FileKind::REGULAR || id.size == 0 || at < 0 ||
        static_cast<std::uint64_t>(at) > id.size)
        return UINT64_MAX;
    return id.size - static_cast<std::uint64_t>(at);
}

inline bool same_identity(const FileId& a, const FileId& b)
{
    const auto known = [](FileKind k) {
        return k != FileKind::UNKNOWN && k != FileKind::VOLUME_UNKNOWN;
    };
    return known(a.kind) && known(b.kind) && a.volume == b.volume && a.index == b.index;
}

// Whether `a` and `b` may be one file that a run would rewrite while reading
// it: a regular file or a block device (truncated or overwritten), or a FIFO
// (which would read its own output). A disk file whose volume is unknown may
// be any other disk file of its file index (of any, when that is unknown
// too). Character devices, such as terminals and the null device, can be
// both.
inline bool may_be_one_file(const FileId& a, const FileId& b)
{
    const auto disk = [](FileKind k) {
        return k == FileKind::REGULAR || k == FileKind::BLOCK || k == FileKind::VOLUME_UNKNOWN;
    };
    if (a.kind == FileKind::VOLUME_UNKNOWN || b.kind == FileKind::VOLUME_UNKNOWN)
        return disk(a.kind) && disk(b.kind) && (a.index == 0 || b.index == 0 || a.index == b.index);
    return (disk(a.kind) || a.kind == FileKind::FIFO) && same_identity(a, b);
}

// Arms the removal of `path`, open as descriptor `out`, when the path itself (not a
// link to it) names the regular file open there: the only kind of output
// removed when it is incomplete. From then on a failure or a terminating
// signal removes it, if the path still names that very file.
void arm_removal(const char* path, int out);

// Removes the armed output, if the path still names the file that was
// opened, and disarms; returns 0 or the errno of the failed removal.
int remove_armed();

// Nothing is removed from now on.
void disarm_removal();

// Ignores SIGXFSZ, so that a write beyond the file size limit fails with a
// reason, and makes every catchable terminating signal remove the armed
// output before it ends the process as it would have.
void guard_signals();

// Makes the first SIGINT, SIGTERM or SIGHUP end the input open as `in`, a
// stream, instead of the run: from then on `in` reads as at its end, so
// that what was read is converted and the output finished and kept, as a
// live take is ended. A second signal ends the run as guard_signals says.
// (Windows: the run ends as before.)
void end_input_on_signal(int in);

// The name of the signal that ended the input ("SIGINT"), or null.
const char* input_ended_by();

// A message written to a reader that has gone fails as a write rather than
// ending the process, so that the status stays the failure's.
void quiet_broken_pipe();

} // namespace app

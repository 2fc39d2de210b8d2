// What differs between systems, behind a few functions: opening a path or
// `-`, the identity of a file, removing an incomplete output, signals.
// Paths are the command line's bytes (UTF-8 on Windows).
#pragma once

#include <cstdint>
#include <cstdio>

// `-` names standard input as the input and standard output as the output.
inline bool is_standard(const char* path)
{
    return path[0] == '-' && path[1] == '\0';
}

// Opens `path` for reading, or standard input for `-`, in binary mode.
std::FILE* open_input(const char* path);

// Creates or truncates `path` for writing, or takes standard output as the
// shell set it up for `-` (not reopened, so nothing is truncated), in binary
// mode.
std::FILE* open_output(const char* path);

enum class FileKind { UNKNOWN, REGULAR, FIFO, OTHER };

// Which file a name leads to: two names with the same identity are one file.
struct FileId {
    FileKind kind;
    std::uint64_t volume;
    std::uint64_t index;
};

// The file `path` leads to, links followed; `-` is standard input or output
// as `standard_fd` (0 or 1) says. UNKNOWN when there is no such file.
FileId identify(const char* path, int standard_fd);

// The file open as descriptor `fd`.
FileId identify_fd(int fd);

inline bool same_identity(const FileId& a, const FileId& b)
{
    return a.kind != FileKind::UNKNOWN && b.kind != FileKind::UNKNOWN && a.volume == b.volume &&
           a.index == b.index;
}

// Whether `path` itself, not a link to it, names the regular file open as
// `out`: the only kind of output that is removed when it is incomplete.
bool removable_output(const char* path, std::FILE* out);

// Removes `path`; returns 0 or the errno of the failure.
int remove_path(const char* path);

// Ignores SIGXFSZ, so that a write beyond the file size limit fails with a
// reason, and makes SIGINT, SIGTERM and SIGHUP remove the output named by
// remove_on_signal before they end the process as they would have.
void guard_signals();

// The output a signal should remove (when the path still names the same
// regular file), or none for nullptr.
void remove_on_signal(const char* path, std::FILE* out);

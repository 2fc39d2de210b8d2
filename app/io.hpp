// How the tool reads its input and writes its output: the platform's calls,
// or a test's, which can fail where it likes, with a context of its own.
#pragma once

#include "files.hpp"

#include <cstddef>

namespace app {

struct Io {
    void* context;
    // Reads what has arrived, at most `size` bytes: the count, 0 at the end
    // of the input, or -1 with errno set.
    std::ptrdiff_t (*read)(void* context, int fd, void* data, std::size_t size);
    // Writes all `size` bytes, or returns false with errno set.
    bool (*write)(void* context, int fd, const void* data, std::size_t size);
};

// read_some and write_all.
inline Io platform_io()
{
    return {nullptr,
            [](void*, int fd, void* data, std::size_t size) { return read_some(fd, data, size); },
            [](void*, int fd, const void* data, std::size_t size) {
                return write_all(fd, data, size);
            }};
}

} // namespace app

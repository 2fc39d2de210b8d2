// Reads and writes that a test scripts: pieces of chosen sizes, then the end
// or a failure, and writes that fail past a chosen size.
#pragma once

#include "io.hpp"
#include "model.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// The input: `data` in pieces of the sizes given, in turn (as much as asked
// for when there are none), then the end, or a failure with `error` after
// calling `before_failing`. Writes collect into `written` until
// `write_room` bytes, then fail with `write_error`.
struct Script {
    Bytes data;
    std::vector<std::size_t> pieces;
    int error = 0;
    std::function<void()> before_failing;
    std::size_t at = 0;
    std::size_t next = 0;
    Bytes written;
    std::vector<std::size_t> write_sizes; // of each write, in turn
    std::size_t write_room = SIZE_MAX;
    int write_error = ENOSPC;
};

inline std::ptrdiff_t scripted_read(void* context, int /*fd*/, void* data, std::size_t size)
{
    Script& s = *static_cast<Script*>(context);
    if (s.at == s.data.size()) {
        if (s.error == 0)
            return 0;
        if (s.before_failing)
            s.before_failing();
        errno = s.error;
        return -1;
    }
    std::size_t n = s.pieces.empty() ? size : s.pieces[s.next++ % s.pieces.size()];
    n = std::min({n, size, s.data.size() - s.at});
    std::memcpy(data, s.data.data() + s.at, n);
    s.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

inline bool scripted_write(void* context, int /*fd*/, const void* data, std::size_t size)
{
    Script& s = *static_cast<Script*>(context);
    if (s.written.size() + size > s.write_room) {
        errno = s.write_error;
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    s.written.insert(s.written.end(), p, p + size);
    s.write_sizes.push_back(size);
    return true;
}

// Both ways scripted by `s`.
inline app::Io scripted(Script& s)
{
    return {&s, scripted_read, scripted_write};
}

// Reads scripted by `s`; writes go to the platform.
inline app::Io scripted_input(Script& s)
{
    app::Io io = app::platform_io();
    io.context = &s;
    io.read = scripted_read;
    return io;
}

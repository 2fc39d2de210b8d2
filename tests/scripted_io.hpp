// Reads and writes for the pump that a test scripts: pieces of chosen sizes,
// then the end or a failure, and writes that fail past a chosen size.
#pragma once

#include "model.hpp"
#include "pump.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

// The input: `data` in pieces of the sizes given, in turn (as much as asked
// for when there are none), then the end, or a failure with `error` after
// calling `before_failing`. Writes collect into `written` until
// `write_room` bytes, then fail with `write_error`.
struct Script {
    Bytes data;
    std::vector<std::size_t> pieces;
    int error = 0;
    void (*before_failing)() = nullptr;
    std::size_t at = 0;
    std::size_t next = 0;
    Bytes written;
    std::size_t write_room = SIZE_MAX;
    int write_error = ENOSPC;
};

inline Script script;

inline std::ptrdiff_t scripted_read(int /*fd*/, void* data, std::size_t size)
{
    if (script.at == script.data.size()) {
        if (script.error == 0)
            return 0;
        if (script.before_failing != nullptr)
            script.before_failing();
        errno = script.error;
        return -1;
    }
    std::size_t n =
        script.pieces.empty() ? size : script.pieces[script.next++ % script.pieces.size()];
    n = std::min({n, size, script.data.size() - script.at});
    std::memcpy(data, script.data.data() + script.at, n);
    script.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

inline bool scripted_write(int /*fd*/, const void* data, std::size_t size)
{
    if (script.written.size() + size > script.write_room) {
        errno = script.write_error;
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    script.written.insert(script.written.end(), p, p + size);
    return true;
}

inline constexpr Io SCRIPTED{scripted_read, scripted_write};

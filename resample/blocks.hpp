// The block sizes of the stream drivers: not part of the engine's interface,
// but the tests place their cases around them.
#pragma once

#include <cstddef>

// Regular files are read in blocks of IN_BLOCK bytes; output leaves in
// blocks of OUT_BLOCK bytes.
inline constexpr std::size_t IN_BLOCK = std::size_t{1} << 18;
inline constexpr std::size_t OUT_BLOCK = std::size_t{1} << 20;

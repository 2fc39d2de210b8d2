// The block sizes of the pump: not part of its interface, but the tests
// place their cases around them.
#pragma once

#include <cstddef>

// Reads take at most IN_BLOCK bytes (a whole block of a regular file);
// output leaves in blocks of at most OUT_BLOCK bytes.
inline constexpr std::size_t IN_BLOCK = std::size_t{1} << 18;
inline constexpr std::size_t OUT_BLOCK = std::size_t{1} << 20;

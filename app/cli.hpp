// The command line: arguments, options, rates, where messages go, and the
// exit status.
#pragma once

#include "io.hpp"

#include <cstdint>

namespace app {

// A rate: decimal digits after optional blanks and sign, then an optional
// fraction and an optional k for kHz (44.1k is 44100); trailing text such
// as a unit (Hz) is ignored, no digits give 0, and values beyond 32 bits
// saturate. `whole` is false for a value that is not a whole number of Hz
// (44.1); `trailing_number` is true where what follows would change the
// number: a digit anywhere in it (a decimal comma, an exponent, a second
// number).
struct Rate {
    std::int32_t hz;
    bool whole;
    bool trailing_number;
};
Rate parse_rate(const char* text);

// A change of rate in semitones: a sign, digits, an optional fraction of
// at most two places (cents), then st: +7st, -12st, +3.5st. True, with the
// change in cents, for such a text; false for any other.
bool parse_semitones(const char* text, std::int32_t& cents);

// Runs the tool on a command line whose arguments are UTF-8 on Windows,
// reading and writing the audio through `io`; returns the exit status.
int run(int argc, char* argv[], const Io& io = platform_io());

} // namespace app

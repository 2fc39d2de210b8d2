// The command line: arguments, files, messages and exit status.
#pragma once

#include "pump.hpp"

#include <cstdint>
#include <cstdio>

// Exit status for a mistake on the command line; EXIT_SUCCESS and
// EXIT_FAILURE (a file that cannot be opened, read or written) cover the rest.
inline constexpr int EXIT_USAGE = 2;

inline constexpr std::int32_t DEFAULT_TO_RATE = 44100;

// A rate: decimal digits after optional blanks and sign, then an optional
// fraction and an optional k for kHz (44.1k is 44100); trailing text is
// ignored, no digits give 0, and values beyond 32 bits saturate. `whole`
// is false for a value that is not a whole number of Hz (44.1).
struct Rate {
    std::int32_t hz;
    bool whole;
};
Rate parse_rate(const char* text);

// Prints the usage text on `to`.
void usage(std::FILE* to);

// What a run can be given in place of the usual: the pump's reads and
// writes (tests inject failures) and the start of the conversion, with the
// kernel named by --kernel or null.
struct Hooks {
    Io io;
    int (*start)(pointup_resampler* r, std::int32_t step, std::size_t frame_bytes,
                 const char* kernel);
};

// The platform's reads and writes and pointup_start_kernel.
Hooks default_hooks();

// Runs the tool on a command line whose arguments are UTF-8 on Windows;
// returns the exit status.
int run(int argc, char* argv[], const Hooks& hooks);
int run(int argc, char* argv[]);

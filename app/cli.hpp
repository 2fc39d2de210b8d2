// The command line: arguments, files, messages and exit status.
#pragma once

#include "resample.hpp"

#include <cstdint>
#include <cstdio>

// Exit status for a mistake on the command line; EXIT_SUCCESS and
// EXIT_FAILURE (a file that cannot be opened, read or written) cover the rest.
inline constexpr int EXIT_USAGE = 2;

inline constexpr std::int32_t DEFAULT_TO_RATE = 44100;

// Decimal digits after optional blanks and sign; trailing text is ignored,
// no digits give 0, and values beyond 32 bits saturate.
std::int32_t parse_rate(const char* text);

// Prints the usage text on `to`.
void usage(std::FILE* to);

using Engine = StreamResult (*)(std::FILE* in, std::FILE* out, std::int32_t step);

// Runs the tool on a command line whose arguments are UTF-8 on Windows;
// returns the exit status. The benchmark passes another engine.
int run(int argc, char* argv[], Engine engine);
int run(int argc, char* argv[]);

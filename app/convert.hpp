// One conversion of an input file into an output file: the input's
// container read, the output's written, the pump between them.
#pragma once

#include "cli.hpp"
#include "files.hpp"

#include <cstdint>
#include <cstdio>

enum class Container { SAME, RAW, WAV };

// What the command line asks of one conversion, checked as far as it can be
// without the input.
struct Request {
    const char* input;
    const char* output;
    FileId input_id;
    std::FILE* messages;
    std::int32_t from; // 0: not given, as a WAV input gives its own
    std::int32_t to;
    std::uint16_t channels; // of raw input; 0: not given
    std::uint16_t bits;     // of raw input; 0: not given
    bool read_raw;          // --raw
    Container output_type;  // SAME: the input's
    const char* kernel;     // --kernel; null: the fastest
    const Hooks& hooks;
};

// Runs the conversion; returns the exit status.
int convert(const Request& r);

// One line, Can't WHAT "NAME" or Can't WHAT "NAME": REASON. Printing it
// never ends the process, so the status stays that of what failed.
void say(std::FILE* to, const char* what, const char* name, const char* reason = nullptr);

// Can't open "NAME"[: REASON] and the usage text; returns `status`.
int refuse(std::FILE* messages, const char* name, const char* reason, int status);

// The rates outside the rule, and the usage text; returns EXIT_USAGE.
int refuse_rates(std::FILE* messages, std::int32_t from, std::int32_t to);

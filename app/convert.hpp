// One conversion of an input file into an output file: the input's
// container read, the output's written, the pump between them.
#pragma once

#include "container.hpp"
#include "files.hpp"
#include "io.hpp"

#include <cstdint>
#include <cstdio>

namespace app {

// What the command line asks of one conversion, checked as far as it can be
// without the input.
struct Request {
    const char* input = nullptr;
    const char* output = nullptr;
    FileId input_id{};
    FileId output_id{}; // UNKNOWN where it does not exist yet
    std::FILE* messages = nullptr;
    std::int32_t from = 0; // 0: not given, as a WAV input gives its own
    std::int32_t to = 0;
    // The output rate as a change of the input's, in cents (+7st: 700),
    // where `to_relative`; `to` is then made from `from`.
    bool to_relative = false;
    std::int32_t to_cents = 0;
    std::uint16_t channels = 0; // of raw input; 0: not given
    std::uint16_t bits = 0;     // of raw input; 0: not given
    container::Coding coding{}; // -e, of raw input
    bool coding_given = false;  // else unsigned at 8 bits, signed above
    bool big_endian = false;    // --endian, of raw input
    bool endian_given = false;
    bool read_raw = false;      // --raw
    bool ignore_length = false; // --ignore-length
    bool exact = false;         // --exact: from / to, not a 16.16 step
    bool historic = false;      // the historic form alone: `input output`, no option
    bool verbose = false;       // -v: what was done, on standard error, once done
    bool info = false;          // --info: the input's format only; no output
    bool one_line = false;      // a file that cannot be opened: its line, no usage text (-d)
    const container::Container* output_type = nullptr; // null: the input's
    const char* kernel = nullptr;                      // --kernel; null: the fastest
    std::uint16_t level = container::LEVEL_DEFAULT;    // --compression-level, of coded output
    Io io{};
};

// Runs the conversion; returns the exit status. With `info`, says what the
// input holds on standard output instead, and writes nothing.
int convert(const Request& r);

// The rate `cents` of a semitone from `from`: from * 2^(cents / 1200), to
// the nearest whole Hz, halves up; past 32 bits, the largest.
std::int32_t shifted_rate(std::int32_t from, std::int32_t cents);

} // namespace app

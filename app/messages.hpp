// What the tool says: the usage text, one-line messages with names quoted
// safely, and the exit codes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace app {

// Exit status for a mistake on the command line; EXIT_SUCCESS and
// EXIT_FAILURE (a file that cannot be opened, read or written) cover the rest.
inline constexpr int EXIT_USAGE = 2;

// The output rate when none is given.
inline constexpr std::int32_t DEFAULT_TO_RATE = 44100;

// Prints the usage text on `to`.
void usage(std::FILE* to);

// One line, Can't WHAT "NAME" or Can't WHAT "NAME": REASON. Printing it
// never ends the process, so the status stays that of what failed.
void say(std::FILE* to, const char* what, const char* name, const char* reason = nullptr);

// The line of say and the usage text; returns EXIT_USAGE.
int refuse_usage(std::FILE* to, const char* what, const char* name, const char* reason);

// Can't open "NAME"[: REASON] and the usage text; returns `status`.
int refuse_open(std::FILE* to, const char* name, const char* reason, int status);

// An argument that is not valid UTF-16 (Windows), on standard error, where
// it cannot mix with audio, and the usage text; returns EXIT_USAGE.
int refuse_argument(const char* shown);

// Whether a conversion from `from` to `to` is refused: by the 16.16 rule,
// or by the exact one.
bool rates_refused(std::int32_t from, std::int32_t to, bool exact);

// The rates outside the rule, and the usage text (unless not `with_usage`);
// returns EXIT_USAGE.
int refuse_rates(std::FILE* to, std::int32_t from, std::int32_t to_rate, bool exact,
                 bool with_usage = true);

} // namespace app

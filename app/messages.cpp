// The usage text and the one-line messages.
#include "messages.hpp"

#include "files.hpp"
#include "pointup/pointup.h"

#include <cinttypes>

namespace app {

namespace {

// Prints `name` as given, but for its control characters (C0, DEL and, in
// UTF-8, C1), which are shown escaped so that a name cannot drive the
// terminal it is printed on.
void put_name(std::FILE* to, const char* name)
{
    // Indexed by distance from '\a' (7), the seven codes up to '\r' (13) being consecutive: a
    // newline is 10, so LETTERS[3] gives 'n' and \n is printed.
    static constexpr char LETTERS[] = "abtnvfr";
    for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) {
        // In UTF-8 a C1 control is the pair C2 80 to C2 9F. Looking at c[1] stays inside the
        // string, since c[0] is not the terminator here. Other bytes from 0x80 up pass through, so
        // accented names stay readable.
        const bool c1 = c[0] == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F;
        if (*c >= 0x20 && *c != 0x7F && !c1) {
            (void)std::fputc(*c, to);
        } else if (*c >= '\a' && *c <= '\r') {
            (void)std::fprintf(to, "\\%c", LETTERS[*c - '\a']);
        } else {
            (void)std::fprintf(to, "\\%03o", *c);
            // Takes the second byte of the pair too, so that C2 85 prints as \302\205; left to the
            // next round, 85 would pass the test above and go out raw.
            if (c1)
                (void)std::fprintf(to, "\\%03o", *++c);
        }
    }
}

} // namespace

// The tool's historic usage text, held byte for byte (its odd quotes and
// ".exe" too) because scripts match it.
void usage(std::FILE* to)
{
    (void)std::fprintf(to,
                       "Usage: .exe input output from [to]\n"
                       "  Upsample with 'point' filter ('nearest' filter')\n"
                       "    input  - input 8 bit mono signed/unsigned RAW PCM\n"
                       "    output - output 8 bit mono signed/unsigned RAW PCM\n"
                       "    from   - input sample rate\n"
                       "    to     - output sample rate (default: %" PRId32 ")\n"
                       "\n"
                       "Author: %s\n",
                       DEFAULT_TO_RATE, POINTUP_CONTACT);
}

void say(std::FILE* to, const char* what, const char* name, const char* reason)
{
    // Has to come before the first print: on POSIX, writing to a pipe whose reader has gone raises
    // SIGPIPE, which by default ends the process before the caller can return its status.
    quiet_broken_pipe();
    (void)std::fprintf(to, "Can't %s \"", what);
    put_name(to, name);
    // The closing quote belongs to both endings, as the name is printed between two calls.
    if (reason != nullptr)
        (void)std::fprintf(to, "\": %s\n", reason);
    else
        (void)std::fputs("\"\n", to);
}

int refuse_usage(std::FILE* to, const char* what, const char* name, const char* reason)
{
    say(to, what, name, reason);
    usage(to);
    return EXIT_USAGE;
}

int refuse_open(std::FILE* to, const char* name, const char* reason, int status)
{
    say(to, "open", name, reason);
    usage(to);
    return status;
}

int refuse_argument(const char* shown)
{
    return refuse_usage(stderr, "use argument", shown, "it is not valid UTF-16");
}

bool rates_refused(std::int32_t from, std::int32_t to, bool exact)
{
    std::int32_t step = 0;
    // Only the verdict counts: the exact rule is tried on a single input frame, 0 output frames
    // meaning refusal, and the step is thrown away.
    return exact ? pointup_output_frames_exact(1, from, to) == 0
                 : pointup_step(from, to, &step) != POINTUP_OK;
}

int refuse_rates(std::FILE* to, std::int32_t from, std::int32_t to_rate, bool exact,
                 bool with_usage)
{
    quiet_broken_pipe();
    // The hint at --exact is added only when the exact rule would take the same rates, so nobody
    // is sent to an option that refuses them again.
    if (exact)
        (void)std::fprintf(to, "Can't convert from %" PRId32 " to %" PRId32 " exactly: %s\n", from,
                           to_rate, pointup_strerror(POINTUP_ERROR_RATES));
    else
        (void)std::fprintf(to, "Can't upsample from %" PRId32 " to %" PRId32 ": %s%s\n", from,
                           to_rate, pointup_strerror(POINTUP_ERROR_RATES),
                           rates_refused(from, to_rate, true) ? ""
                                                              : " (--exact converts down too)");
    if (with_usage)
        usage(to);
    return EXIT_USAGE;
}

} // namespace app

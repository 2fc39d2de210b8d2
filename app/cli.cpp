// The command line: arguments, rates, where messages go, the run and its status.
#include "cli.hpp"
#include "files.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

std::int32_t parse_rate(const char* text)
{
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int32_t>::min();

    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Held just past the limit so that more digits cannot overflow.
        if (value > max)
            value = max + 1;
    }
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(value > max ? max : value < min ? min : value);
}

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

namespace {

// What was asked for on standard output, with the status that tells whether
// it could be written.
int answered()
{
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Prints `name` as given, but for its control characters (C0, DEL and, in
// UTF-8, C1), which are shown escaped so that a name cannot drive the
// terminal it is printed on.
void put_name(std::FILE* to, const char* name)
{
    static constexpr char LETTERS[] = "abtnvfr";
    for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) {
        const bool c1 = c[0] == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F;
        if (*c >= 0x20 && *c != 0x7F && !c1) {
            (void)std::fputc(*c, to);
        } else if (*c >= '\a' && *c <= '\r') {
            (void)std::fprintf(to, "\\%c", LETTERS[*c - '\a']);
        } else {
            (void)std::fprintf(to, "\\%03o", *c);
            if (c1)
                (void)std::fprintf(to, "\\%03o", *++c);
        }
    }
}

// One line, Can't WHAT "NAME" or Can't WHAT "NAME": REASON. Printing it
// never ends the process, so the status stays that of what failed.
void say(std::FILE* to, const char* what, const char* name, const char* reason = nullptr)
{
    quiet_broken_pipe();
    (void)std::fprintf(to, "Can't %s \"", what);
    put_name(to, name);
    if (reason != nullptr)
        (void)std::fprintf(to, "\": %s\n", reason);
    else
        (void)std::fputs("\"\n", to);
}

int refuse(std::FILE* messages, const char* name, const char* reason, int status)
{
    say(messages, "open", name, reason);
    usage(messages);
    return status;
}

// The files of a run and where its messages go.
struct Run {
    const char* input;
    const char* output;
    std::FILE* messages;
    std::int32_t step;
    const Hooks& hooks;
};

// Owns the output: opens it, arms its removal, converts into it, closes it,
// and disarms, or removes it when the run failed.
int convert_into_output(const Run& r, int in)
{
    const int out = open_output(r.output);
    if (out < 0)
        return refuse(r.messages, r.output, nullptr, EXIT_FAILURE);
    arm_removal(r.output, out);
    Conversion c{{}, r.step, 1};
    // The step was checked by pointup_step, and the frame is one byte.
    (void)r.hooks.start(&c.state, c.step, c.frame);
    const PumpResult result = pump(in, out, c, r.hooks.io);
    int status = EXIT_SUCCESS;
    if (result.failed != PumpResult::NONE) {
        const bool read = result.failed == PumpResult::READ;
        say(r.messages, read ? "read" : "write", read ? r.input : r.output,
            std::strerror(result.error));
        status = EXIT_FAILURE;
    }
    if (const int error = close_file(out); error != 0 && status == EXIT_SUCCESS) {
        say(r.messages, "write", r.output, std::strerror(error));
        status = EXIT_FAILURE;
    }
    if (status == EXIT_SUCCESS) {
        disarm_removal();
    } else if (const int error = remove_armed(); error != 0) {
        // An incomplete output must not pass for a whole one; say so when it
        // stays.
        say(r.messages, "remove", r.output, std::strerror(error));
    }
    return status;
}

// Owns the input: opens it, hands it to the output, closes it.
int convert_from_input(const Run& r)
{
    const int in = open_input(r.input);
    if (in < 0)
        return refuse(r.messages, r.input, nullptr, EXIT_FAILURE);
    const int status = convert_into_output(r, in);
    // Everything read has been used; closing the input cannot lose data.
    (void)close_file(in);
    return status;
}

} // namespace

Hooks default_hooks()
{
    return {{read_some, write_all}, pointup_start};
}

int run(int argc, char* argv[])
{
    return run(argc, argv, default_hooks());
}

int run(int argc, char* argv[], const Hooks& hooks)
{
    open_closed_standard_streams();
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return answered();
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pointup %s\n", POINTUP_VERSION);
        return answered();
    }
    // The files as far as they were named: where messages go depends on
    // them, whatever the argument count.
    const char* input = argc > 1 ? argv[1] : nullptr;
    const char* output = argc > 2 ? argv[2] : nullptr;
    constexpr FileId NONE{FileKind::UNKNOWN, 0, 0};
    const FileId input_id = input != nullptr ? identify(input, 0) : NONE;
    const FileId output_id = output != nullptr ? identify(output, 1) : NONE;
    const FileId stdout_id = identify_fd(1);
    // Standard output carries audio or messages, never both, and a message
    // written to the input file would overwrite the recording.
    std::FILE* const messages =
        (output != nullptr && is_standard(output)) || same_identity(output_id, stdout_id) ||
                same_identity(input_id, stdout_id) || may_be_one_file(input_id, stdout_id)
            ? stderr
            : stdout;
    if (argc != 4 && argc != 5) {
        quiet_broken_pipe();
        usage(messages);
        return EXIT_USAGE;
    }
    const std::int32_t from = parse_rate(argv[3]);
    const std::int32_t to = argc == 5 ? parse_rate(argv[4]) : DEFAULT_TO_RATE;

    // Checked before any file is touched: other rates would never finish or
    // would convert to the wrong rate.
    std::int32_t step = 0;
    if (pointup_step(from, to, &step) != 0) {
        quiet_broken_pipe();
        (void)std::fprintf(messages,
                           "Can't upsample from %" PRId32 " to %" PRId32
                           ": need 0 < from <= to <= %" PRId32 " * from\n",
                           from, to, std::int32_t{POINTUP_PHASE_ONE});
        usage(messages);
        return EXIT_USAGE;
    }
    // Opening the output would truncate or overwrite the input; a FIFO would
    // read its own output, and opening it twice would wait for a writer
    // forever.
    if (may_be_one_file(input_id, output_id)) {
        const bool known = same_identity(input_id, output_id);
        return refuse(messages, output, known ? "it is the input file" : "it may be the input file",
                      EXIT_USAGE);
    }
    guard_signals();
    return convert_from_input({input, output, messages, step, hooks});
}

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

int refuse(std::FILE* messages, const char* format, const char* path, int status)
{
    (void)std::fprintf(messages, format, path);
    usage(messages);
    return status;
}

int report(std::FILE* messages, const char* what, const char* path, int error)
{
    (void)std::fprintf(messages, "Can't %s \"%s\": %s\n", what, path, std::strerror(error));
    return EXIT_FAILURE;
}

StreamResult convert(std::FILE* in, std::FILE* out, std::int32_t step)
{
    return resample_stream(in, out, step);
}

} // namespace

int run(int argc, char* argv[])
{
    return run(argc, argv, convert);
}

int run(int argc, char* argv[], Engine engine)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return answered();
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pointup %s\n", POINTUP_VERSION);
        return answered();
    }
    if (argc != 4 && argc != 5) {
        usage(stdout);
        return EXIT_USAGE;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    const std::int32_t from = parse_rate(argv[3]);
    const std::int32_t to = argc == 5 ? parse_rate(argv[4]) : DEFAULT_TO_RATE;

    const FileId input_id = identify(input, 0);
    const FileId output_id = identify(output, 1);
    const FileId stdout_id = identify_fd(1);
    // Standard output carries audio or messages, never both, and a message
    // written to the input file would overwrite the recording.
    std::FILE* const messages = is_standard(output) || same_identity(output_id, stdout_id) ||
                                        same_identity(input_id, stdout_id)
                                    ? stderr
                                    : stdout;

    // Checked before any file is touched: other rates would never finish or
    // would convert to the wrong rate.
    if (!rates_supported(from, to)) {
        (void)std::fprintf(messages,
                           "Can't upsample from %" PRId32 " to %" PRId32
                           ": need 0 < from <= to <= %" PRId32 " * from\n",
                           from, to, PHASE_ONE);
        usage(messages);
        return EXIT_USAGE;
    }
    // Opening the output would truncate the input; a FIFO would read its own
    // output, and opening it twice would wait for a writer forever.
    if (same_identity(input_id, output_id) &&
        (input_id.kind == FileKind::REGULAR || input_id.kind == FileKind::FIFO))
        return refuse(messages, "Can't open \"%s\": it is the input file\n", output, EXIT_USAGE);

    guard_signals();
    std::FILE* in = open_input(input);
    if (in == nullptr)
        return refuse(messages, "Can't open \"%s\"\n", input, EXIT_FAILURE);
    std::FILE* out = open_output(output);
    if (out == nullptr) {
        (void)std::fclose(in);
        return refuse(messages, "Can't open \"%s\"\n", output, EXIT_FAILURE);
    }
    // Only a regular file that the path itself still names is removed. A
    // device, a pipe, or a symbolic link (such as /dev/stdout redirected to a
    // file), which removing would unlink rather than the file, is left alone.
    const bool removable = removable_output(output, out);
    if (removable)
        remove_on_signal(output, out);

    const StreamResult result = engine(in, out, compute_step(from, to));
    int status = EXIT_SUCCESS;
    if (result.failed == StreamResult::READ)
        status = report(messages, "read", input, result.error);
    else if (result.failed == StreamResult::WRITE)
        status = report(messages, "write", output, result.error);
    // Everything read has been used; closing the input cannot lose data.
    (void)std::fclose(in);
    if (std::fclose(out) != 0 && status == EXIT_SUCCESS)
        status = report(messages, "write", output, errno);
    remove_on_signal(nullptr, nullptr);
    // An incomplete output must not pass for a whole one.
    if (status != EXIT_SUCCESS && removable) {
        const int error = remove_path(output);
        if (error != 0)
            (void)std::fprintf(messages, "Can't remove \"%s\": %s\n", output, std::strerror(error));
    }
    return status;
}

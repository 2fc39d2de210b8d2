#include "cli.hpp"

#include <sys/stat.h>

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

bool same_file(const char* path, int fd, bool follow_links)
{
    struct stat named {};
    struct stat open {};
    const int found = follow_links ? stat(path, &named) : lstat(path, &named);
    return found == 0 && fstat(fd, &open) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void usage()
{
    std::printf("Usage: .exe input output from [to]\n"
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

int fail(const char* format, const char* path, int status)
{
    std::printf(format, path);
    usage();
    return status;
}

// A read or write that failed, with the system's reason.
int io_failure(const char* what, const char* path)
{
    std::printf("Can't %s \"%s\": %s\n", what, path, std::strerror(errno));
    return EXIT_FAILURE;
}

} // namespace

int run(int argc, char* argv[], Engine engine)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage();
        return EXIT_SUCCESS;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pointup %s\n", POINTUP_VERSION);
        return EXIT_SUCCESS;
    }
    if (argc != 4 && argc != 5) {
        usage();
        return EXIT_USAGE;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    const std::int32_t from = parse_rate(argv[3]);
    const std::int32_t to = argc == 5 ? parse_rate(argv[4]) : DEFAULT_TO_RATE;

    // Checked before any file is touched: other rates would never finish or
    // would convert to the wrong rate.
    if (!rates_supported(from, to)) {
        std::printf("Can't upsample from %" PRId32 " to %" PRId32
                    ": need 0 < from <= to <= %" PRId32 " * from\n",
                    from, to, PHASE_ONE);
        usage();
        return EXIT_USAGE;
    }

    std::FILE* in = std::fopen(input, "rb");
    if (in == nullptr)
        return fail("Can't open \"%s\"\n", input, EXIT_FAILURE);
    // Opening the output truncates it, which would lose the input.
    if (same_file(output, fileno(in), true)) {
        (void)std::fclose(in);
        return fail("Can't open \"%s\": it is the input file\n", output, EXIT_USAGE);
    }
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) {
        (void)std::fclose(in);
        return fail("Can't open \"%s\"\n", output, EXIT_FAILURE);
    }

    engine(in, out, compute_step(from, to));

    int status = EXIT_SUCCESS;
    if (std::ferror(in) != 0)
        status = io_failure("read", input);
    else if (std::ferror(out) != 0)
        status = io_failure("write", output);
    // Only a regular file that the path still names is removed. A device, a
    // pipe, or a symbolic link (such as /dev/stdout redirected to a file),
    // which removing would unlink rather than the file, is left alone.
    const bool removable = same_file(output, fileno(out), false);
    // Everything read has been used; closing the input cannot lose data.
    (void)std::fclose(in);
    if (std::fclose(out) != 0 && status == EXIT_SUCCESS)
        status = io_failure("write", output);
    // An incomplete output must not pass for a whole one.
    // Failing to remove it leaves the same message and status.
    if (status != EXIT_SUCCESS && removable)
        (void)std::remove(output);
    return status;
}

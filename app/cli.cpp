// The command line: options and positional arguments, rates, where messages
// go, the refusals that need no file, and the exit status.
#include "cli.hpp"

#include "batch.hpp"

#include "convert.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "pointup/pointup.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace app {

namespace {

bool has_digit(const char* text)
{
    for (; *text != '\0'; ++text)
        if (*text >= '0' && *text <= '9')
            return true;
    return false;
}

} // namespace

Rate parse_rate(const char* text)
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
    // A fraction, and k for kHz: the thousandths are whole Hz.
    std::int64_t thousandths = 0;
    bool fraction_beyond = false; // digits past the thousandths that are not 0
    int places = 0;
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9'; ++text, ++places) {
            if (places < 3)
                thousandths = thousandths * 10 + (*text - '0');
            else
                fraction_beyond = fraction_beyond || *text != '0';
        }
    for (; places < 3; ++places)
        thousandths *= 10;
    bool whole = !fraction_beyond;
    if (*text == 'k') {
        value = value > max ? value : value * 1000 + thousandths;
    } else {
        whole = whole && thousandths == 0;
    }
    if (negative)
        value = -value;
    return {static_cast<std::int32_t>(value > max   ? max
                                      : value < min ? min
                                                    : value),
            whole, has_digit(text)};
}

bool parse_semitones(const char* text, std::int32_t& cents)
{
    if (*text != '+' && *text != '-')
        return false;
    const bool down = *text++ == '-';
    std::int64_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9' && digits < 6; ++text, ++digits)
        value = value * 10 + (*text - '0');
    if (digits == 0)
        return false;
    int places = 0;
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9' && places < 2; ++text, ++places)
            value = value * 10 + (*text - '0');
    for (int p = places; p < 2; ++p)
        value *= 10;
    if (std::strcmp(text, "st") != 0)
        return false;
    cents = static_cast<std::int32_t>(down ? -value : value);
    return true;
}

namespace {

// What --help adds to the usage text.
void help(std::FILE* to)
{
    usage(to);
    (void)std::fputs(
        "\n"
        "pointup [options] input output [from [to]]\n"
        "  -r, --rate RATE     the output rate (the same as giving to)\n"
        "  -c, --channels N    raw input: channels per frame (default 1)\n"
        "  -b, --bits N        raw input: bits per sample: 8, 16, 24, 32 or 64 (default 8)\n"
        "  -e, --encoding E    raw input: signed, unsigned, float, alaw or ulaw (default:\n"
        "                      unsigned at 8 bits, signed above), as a WAV header says it\n"
        "      --endian E      raw input: little or big, the order of a sample's bytes\n"
        "                      (default little)\n"
        "  -t, --type TYPE     the output container: raw, wav, aiff, aifc, 8svx, rifx, w64,\n"
        "                      caf, au or flac (default: the input's)\n"
        "      --raw           read the input as raw even when it begins with a WAV header\n"
        "      --ignore-length read the audio to the end of the input, whatever the header\n"
        "                      says of its size\n"
        "      --exact         output frame i is input frame floor(i * from / to): durations\n"
        "                      kept, and to may lie below from (default: the 16.16 step)\n"
        "      --kernel NAME   convert with the kernel NAME, one this CPU runs\n"
        "      --kernels       list the kernels this CPU runs, fastest first\n"
        "      --from RATE     the input rate (the same as giving from)\n"
        "  -d, --output-dir D  many inputs: pointup [options] -d D FILE... converts each into\n"
        "                      D under its own name (the extension -t's, if given)\n"
        "  -f, --force         with -d, overwrite outputs that exist\n"
        "  -j, --jobs N        with -d, N conversions at once (default: the CPUs)\n"
        "      --compression-level N\n"
        "                      FLAC output: 0 (fastest) to 8 (smallest) (default 5)\n"
        "  -v, --verbose       say on standard error what was done: the input, the output,\n"
        "                      the rule and kernel, the markers and loop moved\n"
        "      --info FILE...  say what each file holds, as -v says its input; write nothing\n"
        "      --              end of the options\n"
        "\n"
        "Rates are in Hz, or in kHz with k: 44100, 44.1k, 8k; to (or -r) may be a change\n"
        "of from in semitones, +7st, -12st, +3.5st, rounded to the nearest Hz. A WAV\n"
        "input gives its own rate; a raw one needs from. WAV: PCM of 1 to 64 bits, 32-\n"
        "and 64-bit float, A-law, mu-law, any number of channels, EXTENSIBLE too; frames\n"
        "are copied whole.\n"
        "- is standard input or output.\n",
        to);
}

// What was asked for on standard output, with the status that tells whether
// it could be written.
int answered()
{
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The command line, taken apart: the options come first, and from the first
// positional argument (or after --) every word is positional.
struct Arguments {
    const char* positional[5];
    int count;
    const char* rate;
    const char* channels;
    const char* bits;
    const char* encoding;
    const char* endian;
    const char* type;
    const char* kernel;
    const char* from;   // --from
    const char* folder; // -d: many inputs into it
    const char* jobs;   // -j
    const char* level;  // --compression-level
    bool force;         // -f
    bool raw;
    bool ignore_length;
    bool exact;
    bool help;
    bool version;
    bool verbose;
    bool info;
    bool list_kernels;
    int first_positional; // where the positional words start in argv
    // The first word that is no option, or an option without its value.
    const char* wrong;
    const char* reason;
};

// Takes argv[i], and its value, when it is an option with a value: -r 8k,
// -r8k, --rate 8k or --rate=8k.
bool take_valued(Arguments& w, int& i, int argc, char* argv[])
{
    const char* a = argv[i];
    const struct Valued {
        char letter;
        const char* name;
        const char** value;
    } valued[] = {{'r', "--rate", &w.rate},
                  {'c', "--channels", &w.channels},
                  {'b', "--bits", &w.bits},
                  {'e', "--encoding", &w.encoding},
                  {'t', "--type", &w.type},
                  {'\0', "--kernel", &w.kernel},
                  {'\0', "--endian", &w.endian},
                  {'\0', "--from", &w.from},
                  {'d', "--output-dir", &w.folder},
                  {'j', "--jobs", &w.jobs},
                  {'\0', "--compression-level", &w.level}};
    for (const Valued& v : valued) {
        const std::size_t n = std::strlen(v.name);
        const char* value = nullptr;
        if (v.letter != '\0' && a[1] == v.letter)
            value = a[2] != '\0' ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
        else if (std::strncmp(a, v.name, n) == 0 && a[n] == '=')
            value = a + n + 1;
        else if (std::strcmp(a, v.name) == 0)
            value = i + 1 < argc ? argv[++i] : nullptr;
        else
            continue;
        if (value == nullptr && w.wrong == nullptr) {
            w.wrong = a;
            w.reason = "it needs a value";
        }
        *v.value = value;
        return true;
    }
    return false;
}

Arguments take_apart(int argc, char* argv[])
{
    Arguments w{};
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        }
        if (a[0] != '-' || a[1] == '\0')
            break;
        if (take_valued(w, i, argc, argv))
            continue;
        if (std::strcmp(a, "--raw") == 0) {
            w.raw = true;
        } else if (std::strcmp(a, "--ignore-length") == 0) {
            w.ignore_length = true;
        } else if (std::strcmp(a, "--exact") == 0) {
            w.exact = true;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            w.help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            w.version = true;
        } else if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "--verbose") == 0) {
            w.verbose = true;
        } else if (std::strcmp(a, "--info") == 0) {
            w.info = true;
        } else if (std::strcmp(a, "-f") == 0 || std::strcmp(a, "--force") == 0) {
            w.force = true;
        } else if (std::strcmp(a, "--kernels") == 0) {
            w.list_kernels = true;
        } else if (w.wrong == nullptr) {
            w.wrong = a;
            w.reason = "there is no such option";
        }
    }
    w.first_positional = i;
    for (; i < argc && w.count < 5; ++i)
        w.positional[w.count++] = argv[i];
    if (i < argc)
        w.count = 6; // too many, whatever they are
    return w;
}

// A rate from the command line; refused (status 2) when text after it would
// change it (44,1k, 1e5, =44100) or it is not a whole number of Hz.
bool take_rate(std::FILE* messages, const char* text, std::int32_t& rate)
{
    const Rate r = parse_rate(text);
    if (r.trailing_number) {
        refuse_usage(messages, "use rate", text, "it is not a number followed by at most a unit");
        return false;
    }
    if (!r.whole) {
        refuse_usage(messages, "use rate", text, "it is not a whole number of Hz");
        return false;
    }
    rate = r.hz;
    return true;
}

// The output rate from the command line: a rate, or a change of the
// input's in semitones (+7st), within 16 octaves each way, as the rules'
// ranges allow at most.
bool take_to_rate(std::FILE* messages, const char* text, Request& r)
{
    std::int32_t cents = 0;
    if (!parse_semitones(text, cents))
        return take_rate(messages, text, r.to);
    if (cents > 19200 || cents < -19200) {
        refuse_usage(messages, "use rate", text, "it changes the rate by more than 16 octaves");
        return false;
    }
    r.to_relative = true;
    r.to_cents = cents;
    return true;
}

// A number from the command line that `allowed` takes; refused (status 2)
// with `rule` otherwise.
bool take_number(std::FILE* messages, const char* what, const char* text, const char* rule,
                 bool (*allowed)(long), std::uint16_t& value)
{
    if (text == nullptr)
        return true;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || !allowed(n)) {
        refuse_usage(messages, what, text, rule);
        return false;
    }
    value = static_cast<std::uint16_t>(n);
    return true;
}

bool channel_count(long n)
{
    return n >= 1 && n <= 256;
}

bool compression_level(long n)
{
    return n >= container::LEVEL_MIN && n <= container::LEVEL_MAX;
}

bool sample_bits(long n)
{
    return n == 8 || n == 16 || n == 24 || n == 32 || n == 64;
}

// Why kernel `name` cannot convert here, or POINTUP_OK.
int kernel_refusal(const char* name)
{
    pointup_resampler probe;
    return pointup_start_kernel(&probe, POINTUP_STEP_MAX, 1, name);
}

// Whether this CPU runs kernel `name`.
bool runs_here(const char* name)
{
    return kernel_refusal(name) == POINTUP_OK;
}

// The kernels this CPU runs, fastest first, each followed by `separator`
// but the last.
void list_runnable(char* list, std::size_t size, const char* separator)
{
    list[0] = '\0';
    for (std::size_t i = 0; pointup_kernel_at(i) != nullptr; ++i) {
        const char* k = pointup_kernel_at(i);
        if (!runs_here(k))
            continue;
        if (list[0] != '\0')
            (void)std::strncat(list, separator, size - std::strlen(list) - 1);
        (void)std::strncat(list, k, size - std::strlen(list) - 1);
    }
}

// "the types are raw, wav and ...", from the table of containers.
void list_types(char* list, std::size_t size)
{
    (void)std::snprintf(list, size, "the types are ");
    const auto all = container::containers();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char* join = i == 0 ? "" : i + 1 < all.size() ? ", " : " and ";
        (void)std::strncat(list, join, size - std::strlen(list) - 1);
        (void)std::strncat(list, all[i]->name, size - std::strlen(list) - 1);
    }
}

// A kernel named on the command line, refused (status 2) with the list of
// those this CPU runs unless it is one of them.
bool take_kernel(std::FILE* messages, const char* name)
{
    const int code = kernel_refusal(name);
    if (code == POINTUP_OK)
        return true;
    char runnable[128];
    list_runnable(runnable, sizeof runnable, ", ");
    char reason[192];
    (void)std::snprintf(reason, sizeof reason, "%s; this CPU runs %s", pointup_strerror(code),
                        runnable);
    refuse_usage(messages, "use kernel", name, reason);
    return false;
}

// The coding named by -e, refused (status 2) when there is none or the bits
// of raw input (given or 8) cannot hold it.
bool take_encoding(std::FILE* messages, const char* name, Request& r)
{
    if (!container::coding_named(name, r.coding)) {
        refuse_usage(messages, "use encoding", name,
                     "the encodings are signed, unsigned, float, alaw and ulaw");
        return false;
    }
    r.coding_given = true;
    const unsigned bits = r.bits != 0 ? r.bits : 8;
    const bool fits = r.coding == container::Coding::FLOAT ? bits == 32 || bits == 64
                      : r.coding == container::Coding::ALAW || r.coding == container::Coding::MULAW
                          ? bits == 8
                          : true;
    if (!fits)
        refuse_usage(messages, "use encoding", name,
                     r.coding == container::Coding::FLOAT ? "float samples are of 32 or 64 bits"
                                                          : "its samples are of 8 bits");
    return fits;
}

// --endian little or big; refused (status 2) otherwise.
bool take_endian(std::FILE* messages, const char* name, Request& r)
{
    if (std::strcmp(name, "little") != 0 && std::strcmp(name, "big") != 0) {
        refuse_usage(messages, "use endian", name, "it is little or big");
        return false;
    }
    r.big_endian = name[0] == 'b';
    r.endian_given = true;
    return true;
}

int take_rates(const Arguments& w, Request& r);

// The options and rates of `w` into `r`; a status other than EXIT_SUCCESS
// when one is refused.
int take_options(const Arguments& w, Request& r)
{
    if (w.type != nullptr) {
        r.output_type = container::named(w.type);
        if (r.output_type == nullptr) {
            char types[128];
            list_types(types, sizeof types);
            return refuse_usage(r.messages, "use type", w.type, types);
        }
    }
    if (w.kernel != nullptr && !take_kernel(r.messages, w.kernel))
        return EXIT_USAGE;
    r.kernel = w.kernel;
    if (!take_number(r.messages, "use channels", w.channels, "channels are 1 to 256", channel_count,
                     r.channels) ||
        !take_number(r.messages, "use bits", w.bits, "bits per sample are 8, 16, 24, 32 or 64",
                     sample_bits, r.bits) ||
        !take_number(r.messages, "use compression level", w.level, "compression levels are 0 to 8",
                     compression_level, r.level))
        return EXIT_USAGE;
    if (w.encoding != nullptr && !take_encoding(r.messages, w.encoding, r))
        return EXIT_USAGE;
    if (w.endian != nullptr && !take_endian(r.messages, w.endian, r))
        return EXIT_USAGE;
    if (std::size_t{r.channels == 0 ? 1U : r.channels} * (r.bits == 0 ? 8U : r.bits) / 8 >
        POINTUP_FRAME_MAX)
        return refuse_usage(r.messages, "use channels", w.channels,
                            "a frame holds at most 256 bytes");
    return take_rates(w, r);
}

// The rates of `w` into `r`: from, to and -r, which must agree with to.
int take_rates(const Arguments& w, Request& r)
{
    // With --info and -d every positional word is a file.
    const bool files_only = w.info || w.folder != nullptr;
    if (!files_only && w.count > 2 && !take_rate(r.messages, w.positional[2], r.from))
        return EXIT_USAGE;
    if (w.from != nullptr) {
        std::int32_t from = 0;
        if (!take_rate(r.messages, w.from, from))
            return EXIT_USAGE;
        if (r.from != 0 && from != r.from)
            return refuse_usage(r.messages, "use rate", w.from,
                                "it differs from the input rate given");
        r.from = from;
    }
    if (!files_only && w.count > 3 && !take_to_rate(r.messages, w.positional[3], r))
        return EXIT_USAGE;
    if (w.rate != nullptr) {
        Request rated = r;
        if (!take_to_rate(r.messages, w.rate, rated))
            return EXIT_USAGE;
        if (!files_only && w.count > 3 &&
            (rated.to != r.to || rated.to_relative != r.to_relative ||
             rated.to_cents != r.to_cents))
            return refuse_usage(r.messages, "use rate", w.rate,
                                "it differs from the output rate given");
        r = rated;
    }
    // A change of the rate given with from is a rate now.
    if (r.to_relative && r.from != 0) {
        r.to = shifted_rate(r.from, r.to_cents);
        r.to_relative = false;
    }
    return EXIT_SUCCESS;
}

// Where every positional word is a file (--info, -d): an option refused, or
// no file (the usage text); else EXIT_SUCCESS.
int refuse_files_form(const Arguments& w, int argc)
{
    if (w.wrong != nullptr)
        return refuse_usage(stdout, "use option", w.wrong, w.reason);
    if (w.first_positional < argc)
        return EXIT_SUCCESS;
    quiet_broken_pipe();
    usage(stdout);
    return EXIT_USAGE;
}

// --info FILE...: what each file holds, as -v says its input, on standard
// output; nothing is written. The status is the worst file's.
int print_info(const Arguments& w, int argc, char* argv[], const Io& io)
{
    if (const int status = refuse_files_form(w, argc); status != EXIT_SUCCESS)
        return status;
    int worst = EXIT_SUCCESS;
    for (int i = w.first_positional; i < argc; ++i) {
        Request r{.input = argv[i],
                  .output = nullptr,
                  .input_id = identify(argv[i], 0),
                  .messages = stdout,
                  .to = DEFAULT_TO_RATE,
                  .read_raw = w.raw,
                  .ignore_length = w.ignore_length,
                  .info = true,
                  .io = io};
        int status = take_options(w, r);
        if (status == EXIT_SUCCESS)
            status = convert(r);
        worst = status > worst ? status : worst;
    }
    const int written = answered();
    return worst != EXIT_SUCCESS ? worst : written;
}

// -d FOLDER FILE...: every input converted into the folder.
int convert_into_folder(const Arguments& w, int argc, char* argv[], const Io& io)
{
    std::FILE* const messages = stdout;
    if (const int status = refuse_files_form(w, argc); status != EXIT_SUCCESS)
        return status;
    unsigned jobs = std::thread::hardware_concurrency();
    if (w.jobs != nullptr) {
        char* end = nullptr;
        const long n = std::strtol(w.jobs, &end, 10);
        if (end == w.jobs || *end != '\0' || n < 1 || n > 1024)
            return refuse_usage(messages, "use jobs", w.jobs, "jobs are 1 to 1024");
        jobs = static_cast<unsigned>(n);
    }
    Batch b{w.folder,
            argv + w.first_positional,
            argc - w.first_positional,
            w.force,
            jobs > 0 ? jobs : 1,
            Request{.messages = messages,
                    .to = DEFAULT_TO_RATE,
                    .read_raw = w.raw,
                    .ignore_length = w.ignore_length,
                    .exact = w.exact,
                    .verbose = w.verbose,
                    .one_line = true,
                    .io = io}};
    if (const int status = take_options(w, b.each); status != EXIT_SUCCESS)
        return status;
    // (A change in semitones of a rate given is a rate by now.)
    if (b.each.from != 0 && rates_refused(b.each.from, b.each.to, w.exact))
        return refuse_rates(messages, b.each.from, b.each.to, w.exact);
    guard_signals();
    return convert_all(b);
}

} // namespace

int run(int argc, char* argv[], const Io& io)
{
    open_closed_standard_streams();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pointup %s\n", POINTUP_VERSION);
        return answered();
    }
    const Arguments w = take_apart(argc, argv);
    if (w.help) {
        help(stdout);
        return answered();
    }
    if (w.info)
        return print_info(w, argc, argv, io);
    if (w.folder != nullptr)
        return convert_into_folder(w, argc, argv, io);
    if (w.list_kernels) {
        char runnable[128];
        list_runnable(runnable, sizeof runnable, "\n");
        std::printf("%s\n", runnable);
        return answered();
    }
    // The files as far as they were named: where messages go depends on
    // them, whatever else is wrong.
    const char* input = w.count > 0 ? w.positional[0] : nullptr;
    const char* output = w.count > 1 ? w.positional[1] : nullptr;
    constexpr FileId NONE{FileKind::UNKNOWN, 0, 0, 0};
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
    if (w.wrong != nullptr)
        return refuse_usage(messages, "use option", w.wrong, w.reason);
    if (w.version)
        return refuse_usage(messages, "use option", "--version", "it stands alone");
    if (w.count < 2 || w.count > 4) {
        quiet_broken_pipe();
        usage(messages);
        return EXIT_USAGE;
    }
    Request r{.input = input,
              .output = output,
              .input_id = input_id,
              .output_id = output_id,
              .messages = messages,
              .to = DEFAULT_TO_RATE,
              .read_raw = w.raw,
              .ignore_length = w.ignore_length,
              .exact = w.exact,
              .historic = argc == w.count + 1,
              .verbose = w.verbose,
              .io = io};
    if (const int status = take_options(w, r); status != EXIT_SUCCESS)
        return status;
    // Checked before any file is touched: other rates would never finish or
    // would convert to the wrong rate.
    if (w.count > 2 && rates_refused(r.from, r.to, r.exact))
        return refuse_rates(messages, r.from, r.to, r.exact);
    // Opening the output would truncate or overwrite the input; a FIFO would
    // read its own output, and opening it twice would wait for a writer
    // forever.
    if (may_be_one_file(input_id, output_id)) {
        const bool known = same_identity(input_id, output_id);
        return refuse_open(messages, output,
                           known ? "it is the input file" : "it may be the input file", EXIT_USAGE);
    }
    guard_signals();
    return convert(r);
}

} // namespace app

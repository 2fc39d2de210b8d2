// The input's owner and the output's: open each, read the input's container
// and write the output's, pump between them, close, and remove an
// incomplete output.
#include "convert.hpp"

#include "blocks.hpp"
#include "wav.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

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

} // namespace

void say(std::FILE* to, const char* what, const char* name, const char* reason)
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

namespace {

// The start of the input, as read to tell its container.
unsigned char head[IN_BLOCK];

struct Source {
    Container container;
    wav::Format format;         // of a WAV input
    std::uint64_t data_size;    // bytes of audio, or wav::UNKNOWN_SIZE
    std::uint64_t header_bytes; // before the audio
    Start start;                // the audio read with the header
};

int bad_input(const Request& r, const char* reason)
{
    say(r.messages, "read", r.input, reason);
    return EXIT_FAILURE;
}

// Reads the start of `in`, before the output is opened: whether it is a WAV
// file and, for one, its whole header. A pipe is read as it fills, and no
// further than the header needs.
int read_source(const Request& r, int in, Source& s)
{
    std::size_t have = 0;
    while (!r.read_raw && have < wav::MAGIC_BYTES && wav::may_be_wav(head, have)) {
        const std::ptrdiff_t got = r.hooks.io.read(in, head + have, sizeof head - have);
        if (got < 0)
            return bad_input(r, std::strerror(errno));
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    if (r.read_raw || have < wav::MAGIC_BYTES || !wav::may_be_wav(head, have)) {
        s = {Container::RAW, {}, wav::UNKNOWN_SIZE, 0, {head, have, UINT64_MAX}};
        return 0;
    }
    wav::Parser p;
    std::size_t at = 0;
    std::uint64_t header = 0;
    for (;;) {
        const std::size_t taken = wav::feed(p, head + at, have - at);
        at += taken;
        header += taken;
        if (p.verdict != wav::Verdict::NEED_MORE)
            break;
        const std::ptrdiff_t got = r.hooks.io.read(in, head, sizeof head);
        if (got < 0)
            return bad_input(r, std::strerror(errno));
        if (got == 0)
            return bad_input(r, "its WAV header ends before its data");
        have = static_cast<std::size_t>(got);
        at = 0;
    }
    if (p.verdict == wav::Verdict::BAD) {
        if (p.refused_tag == 0)
            return bad_input(r, p.problem);
        char why[64];
        (void)std::snprintf(why, sizeof why, "its WAV format 0x%04X is compressed or unknown",
                            static_cast<unsigned>(p.refused_tag));
        return bad_input(r, why);
    }
    s = {Container::WAV, p.format, p.data_size, header, {head + at, have - at, p.data_size}};
    return 0;
}

// A WAV output's end: the pad byte of an odd data chunk, and the sizes
// written again at the start where they were not known or came out other
// than declared and the output is a file the tool created, whose start is
// the header. A pipe keeps what it was given, and so does standard output,
// which may append to a file or write into its middle.
bool finish_wav(const Request& r, int out, const wav::Format& f, std::uint64_t declared,
                std::uint64_t made)
{
    const unsigned char pad = 0;
    if ((made & 1) != 0 && !r.hooks.io.write(out, &pad, 1))
        return false;
    if (made == declared || is_standard(r.output) || identify_fd(out).kind != FileKind::REGULAR ||
        made > wav::max_data(f))
        return true;
    unsigned char header[wav::HEADER_MAX];
    const std::size_t n = wav::write_header(f, static_cast<std::uint32_t>(r.to), made, header);
    return write_at(out, 0, header, n);
}

// Owns the output: opens it, arms its removal, writes its header, converts
// into it, closes it, and disarms, or removes it when the run failed.
int convert_into_output(const Request& r, int in, const Source& s, Conversion& c,
                        const wav::Format& format, bool wav_out, std::uint64_t out_bytes)
{
    const int out = open_output(r.output);
    if (out < 0)
        return refuse(r.messages, r.output, nullptr, EXIT_FAILURE);
    arm_removal(r.output, out);
    const char* failed_read = nullptr; // what is wrong with the input
    const char* failed_write = nullptr;
    unsigned char header[wav::HEADER_MAX];
    const std::size_t header_size =
        wav_out ? wav::write_header(format, static_cast<std::uint32_t>(r.to), out_bytes, header)
                : 0;
    if (header_size > 0 && !r.hooks.io.write(out, header, header_size)) {
        failed_write = std::strerror(errno);
    } else {
        const PumpResult p = pump(in, out, c, r.hooks.io, s.start);
        if (p.failed == PumpResult::READ)
            failed_read = std::strerror(p.error);
        else if (p.failed == PumpResult::WRITE)
            failed_write = std::strerror(p.error);
        else if (p.partial > 0)
            failed_read = "it ends inside a frame";
        else if (s.data_size != wav::UNKNOWN_SIZE && p.taken < s.data_size)
            failed_read = "its data ends before its declared size";
        else if (wav_out && !finish_wav(r, out, format, out_bytes, p.made))
            failed_write = std::strerror(errno);
    }
    if (failed_read != nullptr)
        say(r.messages, "read", r.input, failed_read);
    else if (failed_write != nullptr)
        say(r.messages, "write", r.output, failed_write);
    int status = failed_read != nullptr || failed_write != nullptr ? EXIT_FAILURE : EXIT_SUCCESS;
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

// Whether the command line agrees with a WAV input's header: `from`, `-c`
// and `-b` may be left out, but must match where they are given.
int check_header(const Request& r, const wav::Format& f)
{
    char says[96];
    if ((r.channels != 0 && r.channels != f.channels) || (r.bits != 0 && r.bits != f.bits)) {
        (void)std::snprintf(says, sizeof says, "its header says %u channels of %u bits",
                            static_cast<unsigned>(f.channels), static_cast<unsigned>(f.bits));
        say(r.messages, "read", r.input, says);
        return EXIT_USAGE;
    }
    if (r.from != 0 && static_cast<std::uint32_t>(r.from) != f.rate) {
        (void)std::snprintf(says, sizeof says,
                            "its header says a rate of %" PRIu32 ", not %" PRId32, f.rate, r.from);
        say(r.messages, "read", r.input, says);
        return EXIT_USAGE;
    }
    return EXIT_SUCCESS;
}

// The rates, the frame and the sizes, from the command line and the input's
// header; then the output.
int convert_source(const Request& r, int in, const Source& s)
{
    std::int32_t from = r.from;
    wav::Format format{};
    if (s.container == Container::WAV) {
        format = s.format;
        if (const int status = check_header(r, format); status != EXIT_SUCCESS)
            return status;
        from = static_cast<std::int32_t>(format.rate);
    } else {
        if (from == 0) {
            // A raw input says nothing of its rate.
            quiet_broken_pipe();
            usage(r.messages);
            return EXIT_USAGE;
        }
        format = wav::pcm_format(r.channels != 0 ? r.channels : 1, r.bits != 0 ? r.bits : 8,
                                 static_cast<std::uint32_t>(from));
    }
    std::int32_t step = 0;
    if (pointup_step(from, r.to, &step) != 0)
        return refuse_rates(r.messages, from, r.to);
    Conversion c{{}, step, format.block_align};
    if (r.hooks.start(&c.state, step, c.frame, r.kernel) != 0) {
        char why[64];
        (void)std::snprintf(why, sizeof why, "its frames of %zu bytes are wider than %d", c.frame,
                            POINTUP_FRAME_MAX);
        return bad_input(r, why);
    }
    const bool wav_out = r.output_type == Container::WAV ||
                         (r.output_type == Container::SAME && s.container == Container::WAV);
    // The output's size, where the input's is known before it is read.
    std::uint64_t in_bytes = s.data_size;
    if (in_bytes == wav::UNKNOWN_SIZE && r.input_id.kind == FileKind::REGULAR &&
        r.input_id.size >= s.header_bytes)
        in_bytes = r.input_id.size - s.header_bytes;
    std::uint64_t out_bytes = wav::UNKNOWN_SIZE;
    if (in_bytes != wav::UNKNOWN_SIZE) {
        const std::uint64_t frames = pointup_output_frames(in_bytes / c.frame, step);
        out_bytes = frames > UINT64_MAX / c.frame ? UINT64_MAX - 1 : frames * c.frame;
    }
    if (wav_out && out_bytes != wav::UNKNOWN_SIZE && out_bytes > wav::max_data(format)) {
        say(r.messages, "write", r.output, "a WAV file holds at most 4 GiB of audio");
        return EXIT_FAILURE;
    }
    return convert_into_output(r, in, s, c, format, wav_out, out_bytes);
}

} // namespace

int refuse_rates(std::FILE* messages, std::int32_t from, std::int32_t to)
{
    quiet_broken_pipe();
    (void)std::fprintf(messages,
                       "Can't upsample from %" PRId32 " to %" PRId32
                       ": need 0 < from <= to <= %" PRId32 " * from\n",
                       from, to, std::int32_t{POINTUP_PHASE_ONE});
    usage(messages);
    return EXIT_USAGE;
}

int convert(const Request& r)
{
    const int in = open_input(r.input);
    if (in < 0)
        return refuse(r.messages, r.input, nullptr, EXIT_FAILURE);
    Source s{};
    int status = read_source(r, in, s);
    if (status == EXIT_SUCCESS)
        status = convert_source(r, in, s);
    // Everything read has been used; closing the input cannot lose data.
    (void)close_file(in);
    return status;
}

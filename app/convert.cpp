// The input's owner and the output's: open each, read the input's container
// and write the output's, pump between them, close, and remove an
// incomplete output.
#include "convert.hpp"

#include "messages.hpp"
#include "pump.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// The start of the input, as read to tell its container.
unsigned char head[IN_BLOCK];

// The input's container, what its header says, and the audio read with it.
struct Source {
    const container::Container* container;
    container::Format format;
    std::uint64_t data_size;    // bytes of whole frames, or container::UNKNOWN_SIZE
    std::uint64_t header_bytes; // before the audio
    Audio audio;
    // Bytes of audio the input holds from where the header ends, where that
    // is known before they are read (a regular file that tells its size).
    std::uint64_t audio_left;
};

int bad_input(const Request& r, const char* reason)
{
    say(r.messages, "read", r.input, reason);
    return EXIT_FAILURE;
}

// Reads the start of `in`, before the output is opened: which container it
// is and all of its header. A pipe is read as it fills, and no further than
// the header needs.
int read_source(const Request& r, int in, Source& s)
{
    std::size_t have = 0;
    const container::Container* c = &container::raw();
    // Until the first bytes tell; an input that ends before they do is raw.
    while (!r.read_raw) {
        const container::Container* told = container::told_by(head, have);
        if (told != nullptr) {
            c = told;
            break;
        }
        const std::ptrdiff_t got = r.io.read(r.io.context, in, head + have, sizeof head - have);
        if (got < 0)
            return bad_input(r, std::strerror(errno));
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    container::Reading reading = container::begin_reading(*c);
    std::size_t at = 0;
    std::uint64_t header = 0;
    for (;;) {
        const std::size_t taken = c->feed(reading, head + at, have - at);
        at += taken;
        header += taken;
        if (reading.verdict != container::Verdict::NEED_MORE)
            break;
        const std::ptrdiff_t got = r.io.read(r.io.context, in, head, sizeof head);
        if (got < 0)
            return bad_input(r, std::strerror(errno));
        if (got == 0)
            return bad_input(r, c->header_cut_short);
        have = static_cast<std::size_t>(got);
        at = 0;
    }
    if (reading.verdict == container::Verdict::BAD)
        return bad_input(r, reading.problem);
    // A container's data that ends inside a frame is held over its whole
    // frames, as other readers take it; the partial frame is dropped. (Raw
    // input, of unknown size, has no header to say what its bytes are: one
    // that ends inside a frame is refused.)
    std::uint64_t data = reading.data_size;
    if (data != container::UNKNOWN_SIZE && reading.format.frame_bytes > 0)
        data -= data % reading.format.frame_bytes;
    s = {c, reading.format, data, header, {head + at, have - at, data}, container::UNKNOWN_SIZE};
    return EXIT_SUCCESS;
}

// How an output's end went: done, a write that failed (errno set), or
// sizes that came out other than declared where they cannot be written
// again.
enum class Finish { DONE, WRITE_FAILED, SIZES_CHANGED };

// The output's end: what follows the audio (a pad byte), and the header
// written again where its sizes were not known or came out other than
// declared and the output is a file the tool created, whose start is the
// header. A pipe keeps what it was given, and so does standard output,
// which may append to a file or write into its middle.
Finish finish(const Request& r, int out, const container::Container& c, const container::Format& f,
              std::uint64_t declared, std::uint64_t made)
{
    unsigned char header[container::HEADER_MAX];
    const std::size_t n = c.write_header(f, static_cast<std::uint32_t>(r.to), made, header);
    const bool rewrite = n > 0 && made != declared && !is_standard(r.output) &&
                         identify_fd(out).kind == FileKind::REGULAR && made <= c.max_data(f);
    // The end only where a header counts it: a reader of a stream of unknown
    // size would take a pad byte for a sample.
    unsigned char end[container::END_MAX];
    const std::size_t end_size = c.write_end(made, end);
    if ((declared != container::UNKNOWN_SIZE || rewrite) && end_size > 0 &&
        !r.io.write(r.io.context, out, end, end_size))
        return Finish::WRITE_FAILED;
    if (n == 0 || made == declared || (!rewrite && declared == container::UNKNOWN_SIZE))
        return Finish::DONE;
    if (!rewrite)
        return Finish::SIZES_CHANGED;
    return write_at(out, 0, header, n) ? Finish::DONE : Finish::WRITE_FAILED;
}

// What went wrong with a run, if anything: with the input (`read`) or the
// output (`write`), the reason as the message says it.
struct Failure {
    const char* read;
    const char* write;
};

// Writes the output's header, converts into it and writes its end.
Failure write_output(const Request& r, int in, int out, const Source& s, Conversion& c,
                     const container::Container& writer, const container::Format& format,
                     std::uint64_t out_bytes)
{
    unsigned char header[container::HEADER_MAX];
    const std::size_t header_size =
        writer.write_header(format, static_cast<std::uint32_t>(r.to), out_bytes, header);
    if (header_size > 0 && !r.io.write(r.io.context, out, header, header_size))
        return {nullptr, std::strerror(errno)};
    const PumpResult p = pump(in, out, c, r.io, s.audio, writer.max_data(format));
    if (p.failed == PumpResult::READ)
        return {std::strerror(p.error), nullptr};
    if (p.failed == PumpResult::WRITE)
        return {nullptr, std::strerror(p.error)};
    if (p.failed == PumpResult::TOO_LONG)
        return {nullptr, writer.too_large};
    if (p.partial > 0 && s.container == &container::raw())
        return {"it ends inside a frame", nullptr};
    if (s.data_size != container::UNKNOWN_SIZE && p.taken < s.data_size)
        return {"its data ends before its declared size", nullptr};
    switch (finish(r, out, writer, format, out_bytes, p.made)) {
    case Finish::WRITE_FAILED:
        return {nullptr, std::strerror(errno)};
    case Finish::SIZES_CHANGED:
        return {"its size changed while it was read", nullptr};
    default:
        return {nullptr, nullptr};
    }
}

// Owns the output: opens it, arms its removal, writes its header, converts
// into it, closes it, and disarms, or removes it when the run failed.
int convert_into_output(const Request& r, int in, const Source& s, Conversion& c,
                        const container::Container& writer, const container::Format& format,
                        std::uint64_t out_bytes)
{
    const int out = open_output(r.output);
    if (out < 0)
        return refuse_open(r.messages, r.output, nullptr, EXIT_FAILURE);
    arm_removal(r.output, out);
    const Failure f = write_output(r, in, out, s, c, writer, format, out_bytes);
    const char* failed_read = f.read;
    const char* failed_write = f.write;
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

// What the input's size foretells, refused before the output is opened so
// that an existing output stays as it was; null when nothing is.
const char* foretold(const Source& s, std::size_t frame)
{
    const std::uint64_t left = s.audio_left;
    if (left == container::UNKNOWN_SIZE)
        return nullptr;
    if (s.data_size != container::UNKNOWN_SIZE && left < s.data_size)
        return "its data ends before its declared size";
    if (s.container == &container::raw() && left % frame != 0)
        return "it ends inside a frame";
    return nullptr;
}

// Whether the command line agrees with the input's header: `from`, `-c`
// and `-b` may be left out, but must match where they are given.
int check_header(const Request& r, const container::Format& f)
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
    container::Format format = s.format;
    if (format.rate != 0) {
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
        format = container::pcm_format(r.channels != 0 ? r.channels : 1, r.bits != 0 ? r.bits : 8,
                                       static_cast<std::uint32_t>(from));
    }
    std::int32_t step = 0;
    if (pointup_step(from, r.to, &step) != 0)
        return refuse_rates(r.messages, from, r.to);
    Conversion c{{}, step, format.frame_bytes};
    if (pointup_start_kernel(&c.state, step, c.frame, r.kernel) != 0) {
        char why[64];
        (void)std::snprintf(why, sizeof why, "its frames of %zu bytes are wider than %d", c.frame,
                            POINTUP_FRAME_MAX);
        return bad_input(r, why);
    }
    const container::Container& writer = r.output_type != nullptr ? *r.output_type : *s.container;
    if (const char* why = foretold(s, c.frame); why != nullptr)
        return bad_input(r, why);
    const std::uint64_t left = s.audio_left;
    // The output's size, where the input's is known before it is read.
    const std::uint64_t in_bytes = s.data_size != container::UNKNOWN_SIZE ? s.data_size : left;
    std::uint64_t out_bytes = container::UNKNOWN_SIZE;
    if (in_bytes != container::UNKNOWN_SIZE) {
        const std::uint64_t frames = pointup_output_frames(in_bytes / c.frame, step);
        out_bytes = frames > UINT64_MAX / c.frame ? UINT64_MAX - 1 : frames * c.frame;
    }
    if (out_bytes != container::UNKNOWN_SIZE && out_bytes > writer.max_data(format)) {
        say(r.messages, "write", r.output, writer.too_large);
        return EXIT_FAILURE;
    }
    return convert_into_output(r, in, s, c, writer, format, out_bytes);
}

} // namespace

int convert(const Request& r)
{
    const int in = open_input(r.input);
    if (in < 0 && errno == EISDIR)
        return bad_input(r, std::strerror(errno));
    if (in < 0)
        return refuse_open(r.messages, r.input, nullptr, EXIT_FAILURE);
    // Measured from where the input is read now: standard input may be a
    // file that a shell read part of already.
    const std::uint64_t left = bytes_left(in);
    Source s{};
    int status = read_source(r, in, s);
    if (status == EXIT_SUCCESS && left != container::UNKNOWN_SIZE)
        s.audio_left = left >= s.header_bytes ? left - s.header_bytes : 0;
    if (status == EXIT_SUCCESS)
        status = convert_source(r, in, s);
    // Everything read has been used; closing the input cannot lose data.
    (void)close_file(in);
    return status;
}

} // namespace app

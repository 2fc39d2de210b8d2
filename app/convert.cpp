// The input's owner and the output's: open each, read the input's container
// and write the output's, pump between them, close, and remove an
// incomplete output.
#include "convert.hpp"

#include "ahead.hpp"
#include "messages.hpp"
#include "pump.hpp"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// The start of the input, as read to tell its container, and the audio read
// with it, which stays there until it is written.
unsigned char head[IN_BLOCK];
// The chunks after the input's audio, as they are read: never into `head`,
// which may hold audio yet to be written when a file's are read up front.
unsigned char tail[IN_BLOCK];
// The chunks kept from the input, and a header or an end written with them.
unsigned char kept[container::METADATA_MAX];
unsigned char written[container::HEADER_MAX + container::METADATA_MAX +
                      container::CHUNKS_MAX * container::CHUNK_GROWTH_MAX];
// The input's metadata in the terms of another family's output.
container::Notes notes;
unsigned char mapped_store[container::METADATA_MAX];
container::Metadata mapped;

// What -v says once a conversion is done: the frames taken and made, and
// what converted.
struct Done {
    std::uint64_t taken;
    std::uint64_t made;
    const char* kernel;
};
Done done;

// The input's container, what its header says, and the audio read with it.
struct Source {
    const container::Container* container;
    container::Reading reading; // to go on with after the audio
    container::Metadata metadata;
    std::uint64_t data_size;    // bytes of whole frames, or container::UNKNOWN_SIZE
    std::uint64_t header_bytes; // before the audio
    Audio audio;
    // Bytes of audio the input holds from where the header ends, where that
    // is known before they are read (a regular file that tells its size);
    // else the input is a stream, whose header's sizes are placeholders.
    std::uint64_t audio_left;
    std::int64_t start; // where the input was read from first, in a regular file
};

// Why a file whose audio ends before its header says is refused.
constexpr const char* DATA_CUT_SHORT =
    "its data ends before its declared size (--ignore-length reads what there is)";

// A file that cannot be opened: its line, and the usage text unless the
// request is one of many.
int cannot_open(const Request& r, const char* path)
{
    if (!r.one_line)
        return refuse_open(r.messages, path, nullptr, EXIT_FAILURE);
    say(r.messages, "open", path);
    return EXIT_FAILURE;
}

int bad_input(const Request& r, const char* reason)
{
    say(r.messages, "read", r.input, reason);
    return EXIT_FAILURE;
}

bool is_stream(const Source& s)
{
    return s.audio_left == container::UNKNOWN_SIZE;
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
        const container::Told told = container::told_by(head, have);
        if (told.foreign != nullptr)
            return bad_input(r, told.foreign);
        if (told.container != nullptr) {
            c = told.container;
            break;
        }
        const std::ptrdiff_t got = r.io.read(r.io.context, in, head + have, sizeof head - have);
        if (got < 0)
            return bad_input(r, std::strerror(errno));
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    s.metadata.store = kept;
    s.metadata.capacity = sizeof kept;
    s.reading = container::begin_reading(*c, &s.metadata);
    container::Reading& reading = s.reading;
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
    // --ignore-length reads to the end, but where channels come one after
    // the other (their size says where the second starts) and where the
    // audio came before the header ended (bounded by the chunks after it,
    // which were read as the header: they are never audio). A size that
    // ends inside a frame stays as it is: the pump holds whole frames, and
    // what follows the audio is found past the whole size.
    const std::uint64_t data =
        r.ignore_length && !reading.format.halves && reading.data_at == container::UNKNOWN_SIZE
            ? container::UNKNOWN_SIZE
            : reading.data_size;
    s.container = c;
    s.data_size = data;
    s.header_bytes = header;
    s.audio = {head + at, have - at, data};
    // Audio that came before the header ended is read from where it is.
    if (reading.data_at != container::UNKNOWN_SIZE)
        s.audio = {nullptr, 0, data};
    return EXIT_SUCCESS;
}

// Reads the chunks that follow the audio into the source's metadata: first
// the `size` bytes at `data` (read with the audio), then from `in`, at
// `offset` of a regular file, or as a stream gives them (offset -1). The
// end of the input ends them wherever it comes; null, or why a read failed.
const char* read_chunks_after(const Request& r, int in, Source& s, const unsigned char* data,
                              std::size_t size, std::int64_t offset)
{
    container::Reading& reading = s.reading;
    container::resume_after_data(reading, s.data_size);
    std::size_t taken = s.container->feed(reading, data, size);
    while (reading.verdict == container::Verdict::NEED_MORE && taken == size) {
        const std::ptrdiff_t got =
            offset < 0 ? r.io.read(r.io.context, in, tail, sizeof tail)
                       : read_at(in, static_cast<std::uint64_t>(offset), tail, sizeof tail);
        if (got < 0)
            return std::strerror(errno);
        if (got == 0)
            break;
        size = static_cast<std::size_t>(got);
        if (offset >= 0)
            offset += got;
        taken = s.container->feed(reading, tail, size);
    }
    return nullptr;
}

// The audio's extent and the sizes of the output as a header writes them.
struct Plan {
    container::Layout layout;
    const container::Container* writer;
    bool rewritable; // a regular file the tool opened, whose start is the header
};

// How an output's end went: done, a write that failed (errno set), or
// sizes that came out other than declared where they cannot be written
// again.
enum class Finish { DONE, WRITE_FAILED, SIZES_CHANGED };

// The output's end: what follows the audio (a pad byte, chunks), and the
// header written again where its sizes were not known or came out other
// than declared and the output is a file the tool created, whose start is
// the header of `header_size` bytes. A pipe keeps what it was given, and so
// does standard output, which may append to a file or write into its
// middle.
Finish finish(const Request& r, int out, const Plan& p, std::size_t header_size, std::uint64_t made)
{
    const std::uint64_t declared = p.layout.data_bytes;
    container::Layout now = p.layout;
    now.data_bytes = made;
    const bool rewrite = header_size > 0 && made != declared && p.rewritable &&
                         made <= p.writer->max_data(now.format);
    // The end only where a header counts it: a reader of a stream of unknown
    // size would take a pad byte or a chunk for samples.
    if (declared != container::UNKNOWN_SIZE || rewrite) {
        const std::size_t end_size = p.writer->write_end(now, written);
        if (end_size > 0 && !r.io.write(r.io.context, out, written, end_size))
            return Finish::WRITE_FAILED;
    }
    if (header_size == 0 || made == declared || (!rewrite && declared == container::UNKNOWN_SIZE))
        return Finish::DONE;
    if (!rewrite || p.writer->write_header(now, written) != header_size)
        return Finish::SIZES_CHANGED;
    return write_at(out, 0, written, header_size) ? Finish::DONE : Finish::WRITE_FAILED;
}

// What went wrong with a run, if anything: with the input (`read`) or the
// output (`write`), the reason as the message says it.
struct Failure {
    const char* read;
    const char* write;
};

// Says which chunks were to be kept but found no room.
void say_dropped(const Request& r, const container::Metadata& m)
{
    if (m.dropped == 0)
        return;
    char why[128];
    (void)std::snprintf(
        why, sizeof why,
        "its %zu chunks from \"%.4s\" on are past the %zu chunks and %zu MiB kept, and "
        "are dropped",
        m.dropped, m.dropped_id, container::CHUNKS_MAX, container::METADATA_MAX >> 20);
    say(r.messages, "keep all of", r.input, why);
}

// Pumps audio whose channels come one after the other (of a size known)
// half by half, each from the start of the rule.
PumpResult pump_halves(const Request& r, int in, int out, Conversion& c, const Audio& audio,
                       std::uint64_t most)
{
    const pointup_resampler fresh = c.state;
    Audio half = audio;
    half.bytes = audio.bytes / 2;
    PumpResult first = pump(in, out, c, r.io, half, most);
    if (first.failed != PumpResult::NONE)
        return first;
    // A stream cut short: its halves are not of the size the header says,
    // and a reader would split them where they are not.
    if (first.taken < half.bytes) {
        first.failed = PumpResult::HALVES_CUT;
        return first;
    }
    c.state = fresh;
    // What was read with the header past the first half starts the second.
    const std::size_t used = audio.read_with_header_size < half.bytes
                                 ? audio.read_with_header_size
                                 : static_cast<std::size_t>(half.bytes);
    half.read_with_header = audio.read_with_header + used;
    half.read_with_header_size = audio.read_with_header_size - used;
    PumpResult second = pump(in, out, c, r.io, half, most - first.made);
    if (second.failed == PumpResult::NONE && second.taken < half.bytes)
        second.failed = PumpResult::HALVES_CUT;
    second.taken += first.taken;
    second.made += first.made;
    return second;
}

// A coded input's frames as its decoder gives them, and a coded output's
// stream as its encoder makes it: the calls the pump reads and writes
// through, over the request's own. One conversion runs at a time.
struct Coded {
    const Request* request;
    int in;
    int out;
    const container::Codec* decoder; // the input's, or null
    const container::Codec* encoder; // the output's, or null
    const char* problem;             // why a stream failed where no call did
    bool ahead;                      // decoded on a thread of its own
};
Coded coded;

std::ptrdiff_t pull_input(void* /*context*/, unsigned char* data, std::size_t size)
{
    const Io& io = coded.request->io;
    return io.read(io.context, coded.in, data, size);
}

bool push_output(void* /*context*/, const unsigned char* data, std::size_t size)
{
    const Io& io = coded.request->io;
    return io.write(io.context, coded.out, data, size);
}

bool seek_output(void* /*context*/, std::uint64_t at)
{
    return seek_to(coded.out, at);
}

std::ptrdiff_t read_decoded(void* /*context*/, int fd, void* data, std::size_t size)
{
    const Io& io = coded.request->io;
    if (coded.decoder == nullptr)
        return io.read(io.context, fd, data, size);
    const char* problem = nullptr;
    const std::ptrdiff_t n =
        coded.ahead ? take_ahead(data, size, &problem)
                    : coded.decoder->decode(static_cast<unsigned char*>(data), size, &problem);
    if (n < 0 && problem != nullptr)
        coded.problem = problem;
    return n;
}

bool write_encoded(void* /*context*/, int fd, const void* data, std::size_t size)
{
    const Io& io = coded.request->io;
    if (coded.encoder == nullptr)
        return io.write(io.context, fd, data, size);
    errno = 0;
    if (coded.encoder->encode(static_cast<const unsigned char*>(data), size))
        return true;
    if (errno == 0)
        coded.problem = "libFLAC could not encode it";
    return false;
}

// A file of known size has its blocks reserved first where that is faster:
// a disk too full for it fails here, before any audio. 0, or the errno.
int reserve_output(int out, const Plan& p, std::size_t header_size)
{
    const std::uint64_t data = p.layout.data_bytes;
    return p.rewritable && data != container::UNKNOWN_SIZE ? reserve(out, header_size + data) : 0;
}

// A coded output's encoder, started: null, or why not.
const char* start_coded_output(const Request& r, const Plan& p)
{
    const char* why = nullptr;
    const container::Push push{nullptr, push_output, p.rewritable ? seek_output : nullptr};
    if (coded.encoder != nullptr && !coded.encoder->start_encoding(p.layout, r.level, push, &why))
        return why != nullptr ? why : std::strerror(errno);
    return nullptr;
}

// Why a pump failed, a coded stream's reason first; a coded output's end
// written, where the pump did not fail.
Failure pump_failure(const PumpResult& pumped, const Plan& p)
{
    const char* coded_why = coded.problem;
    if (coded.encoder != nullptr && !coded.encoder->end_encoding() &&
        pumped.failed == PumpResult::NONE)
        return {nullptr, coded.problem != nullptr ? coded.problem : std::strerror(errno)};
    switch (pumped.failed) {
    case PumpResult::READ:
        return {coded_why != nullptr ? coded_why : std::strerror(pumped.error), nullptr};
    case PumpResult::WRITE:
        return {nullptr, coded_why != nullptr ? coded_why : std::strerror(pumped.error)};
    case PumpResult::TOO_LONG:
        return {nullptr, p.writer->too_large};
    case PumpResult::HALVES_CUT:
        return {"its channels one after the other end before their declared size, which says "
                "where the second starts",
                nullptr};
    default:
        return {nullptr, nullptr};
    }
}

// The output's header, for what it is (a file the tool opened, whose
// header can be written again, or a stream), its blocks reserved first:
// null, or why it failed; its size in `header_size`.
const char* begin_output(const Request& r, int out, Plan& p, std::size_t& header_size)
{
    p.rewritable = !is_standard(r.output) && identify_fd(out).kind == FileKind::REGULAR;
    container::Layout& l = p.layout;
    l.rewritten = p.rewritable && l.data_bytes == container::UNKNOWN_SIZE;
    // Chunks after the audio stand where the header counts them.
    l.chunks_after =
        l.metadata != nullptr && (l.data_bytes != container::UNKNOWN_SIZE || l.rewritten);
    header_size = p.writer->write_header(l, written);
    if (const int full = reserve_output(out, p, header_size); full != 0)
        return std::strerror(full);
    if (header_size > 0 && !r.io.write(r.io.context, out, written, header_size))
        return std::strerror(errno);
    return nullptr;
}

// Writes the output's header, converts into it and writes its end.
Failure write_output(const Request& r, int in, int out, Source& s, Conversion& c, Plan& p)
{
    std::size_t header_size = 0;
    if (const char* why = begin_output(r, out, p, header_size); why != nullptr)
        return {nullptr, why};
    container::Layout& l = p.layout;
    // A file's output leaves in whole blocks; a stream's as it is made.
    Audio audio = s.audio;
    audio.whole_blocks = !is_stream(s);
    audio.block = writes_cheaply(out) ? OUT_BLOCK_CACHED : OUT_BLOCK;
    coded = {&r, in, out, s.container->codec, p.writer->codec, nullptr, false};
    if (const char* why = start_coded_output(r, p); why != nullptr)
        return {nullptr, why};
    // A file is decoded ahead of the pump, on a thread of its own; a
    // stream as it arrives (its thread could wait on it for ever, and
    // each piece's output leaves before the next read anyway).
    coded.ahead = coded.decoder != nullptr && !is_stream(s);
    if (coded.ahead)
        start_ahead(*coded.decoder);
    const Io io = coded.decoder != nullptr || coded.encoder != nullptr
                      ? Io{nullptr, read_decoded, write_encoded}
                      : r.io;
    const PumpResult pumped = l.format.halves
                                  ? pump_halves(r, in, out, c, audio, p.writer->max_data(l.format))
                                  : pump(in, out, c, io, audio, p.writer->max_data(l.format));
    if (coded.ahead)
        stop_ahead();
    if (const Failure f = pump_failure(pumped, p); f.read != nullptr || f.write != nullptr)
        return f;
    if (pumped.partial > 0 && s.container == &container::raw())
        return {"it ends inside a frame", nullptr};
    done = {pumped.taken, pumped.made, pointup_kernel_name(&c.state)};
    const bool whole = s.data_size == container::UNKNOWN_SIZE || pumped.taken >= s.data_size;
    if (!whole && !is_stream(s))
        return {DATA_CUT_SHORT, nullptr};
    // A stream's chunks after its audio, read now that it is over, where
    // they go as they are (those mapped to another family were made from
    // what came before the audio).
    if (is_stream(s) && whole && s.data_size != container::UNKNOWN_SIZE && l.chunks_after &&
        l.metadata == &s.metadata) {
        // What was read with the header past the audio, if it all was.
        const std::size_t with_header = s.audio.read_with_header_size;
        const std::size_t data =
            with_header > s.data_size ? static_cast<std::size_t>(s.data_size) : with_header;
        if (const char* why = read_chunks_after(r, in, s, s.audio.read_with_header + data,
                                                with_header - data, -1);
            why != nullptr)
            return {why, nullptr};
    }
    if (l.metadata != nullptr)
        say_dropped(r, *l.metadata);
    switch (finish(r, out, p, header_size, pumped.made)) {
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
int convert_into_output(const Request& r, int in, Source& s, Conversion& c, Plan& p)
{
    const int out = open_output(r.output);
    if (out < 0)
        return cannot_open(r, r.output);
    arm_removal(r.output, out);
    grow_pipe(out);
    const Failure f = write_output(r, in, out, s, c, p);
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

// A coded input's decoder, started on what came after its header before
// the output is opened: false (why in the reading) where it cannot be.
bool start_coded_input(const Request& r, int in, Source& s)
{
    const container::Codec* decoder = s.container->codec;
    coded = {&r, in, -1, decoder, nullptr, nullptr, false};
    if (decoder == nullptr)
        return true;
    if (!decoder->start_decoding(s.reading, s.audio.read_with_header, s.audio.read_with_header_size,
                                 {nullptr, pull_input}))
        return false;
    s.audio = {nullptr, 0, s.data_size};
    return true;
}

// What the input's size foretells, refused before the output is opened so
// that an existing output stays as it was; null when nothing is.
const char* foretold(const Source& s, std::size_t frame)
{
    const std::uint64_t left = s.audio_left;
    if (left == container::UNKNOWN_SIZE)
        return nullptr;
    if (s.data_size != container::UNKNOWN_SIZE && left < s.data_size)
        return DATA_CUT_SHORT;
    if (s.container == &container::raw() && left % frame != 0)
        return "it ends inside a frame";
    return nullptr;
}

// A file's declared size that streaming writers leave before they know it
// (a stream saved into a file) is the audio's where the file ends there
// or a chunk follows it; else the audio runs to the end of the file. Null,
// or why a read failed.
const char* settle_placeholder(const Request& r, int in, Source& s)
{
    const std::uint64_t declared = s.reading.placeholder;
    if (declared == container::UNKNOWN_SIZE || is_stream(s) || s.start < 0 || r.ignore_length ||
        s.reading.data_at != container::UNKNOWN_SIZE || s.reading.format.halves)
        return nullptr;
    const std::uint64_t left = s.audio_left;
    const std::uint64_t end = declared + (declared & 1); // with its pad byte
    bool real = declared <= left && end >= left;
    if (declared <= left && end < left) {
        unsigned char next[24]; // the longest chunk header, Wave64's
        const std::ptrdiff_t got = read_at(
            in, static_cast<std::uint64_t>(s.start) + s.header_bytes + end, next, sizeof next);
        if (got < 0)
            return std::strerror(errno);
        real =
            container::chunk_follows(*s.container, next, static_cast<std::size_t>(got), left - end);
    }
    const std::uint64_t frame = s.reading.format.frame_bytes;
    s.data_size = !real       ? container::UNKNOWN_SIZE
                  : frame > 0 ? declared - declared % frame
                              : declared;
    s.audio.bytes = s.data_size;
    return nullptr;
}

// Whether the command line agrees with the input's header: `from`, `-c`,
// `-b` and `-e` may be left out, but must match where they are given.
int check_header(const Request& r, const container::Format& f)
{
    char says[160];
    if ((r.channels != 0 && r.channels != f.channels) || (r.bits != 0 && r.bits != f.bits) ||
        (r.coding_given && r.coding != f.coding) ||
        (r.endian_given && f.bits > 8 && r.big_endian != f.big_endian)) {
        (void)std::snprintf(says, sizeof says, "its header says %u channels of %u bits, %s%s",
                            static_cast<unsigned>(f.channels), static_cast<unsigned>(f.bits),
                            container::coding_name(f.coding),
                            !r.endian_given || f.bits <= 8 ? ""
                            : f.big_endian                 ? ", big-endian"
                                                           : ", little-endian");
        say(r.messages, "read", r.input, says);
        return EXIT_USAGE;
    }
    if (r.from != 0 && static_cast<std::uint32_t>(r.from) != f.rate) {
        (void)std::snprintf(says, sizeof says,
                            "its header says a rate of %" PRIu32 ", not %" PRId32
                            " (the first rate given is the input's; -r gives the output's)",
                            f.rate, r.from);
        say(r.messages, "read", r.input, says);
        return EXIT_USAGE;
    }
    return EXIT_SUCCESS;
}

// The format of a raw input, from the command line.
container::Format raw_input(const Request& r, std::int32_t from)
{
    const std::uint16_t bits = r.bits != 0 ? r.bits : 8;
    const container::Coding coding = r.coding_given ? r.coding
                                     : bits == 8    ? container::Coding::UNSIGNED
                                                    : container::Coding::SIGNED;
    container::Format f = container::raw_format(r.channels != 0 ? r.channels : 1, bits, coding,
                                                static_cast<std::uint32_t>(from));
    f.big_endian = r.big_endian;
    return f;
}

// The chunks of a regular file after its audio, read before the output is
// opened so that a header can count them; null, or why a read failed.
const char* read_file_chunks_after(const Request& r, int in, Source& s)
{
    if (is_stream(s) || s.data_size == container::UNKNOWN_SIZE || s.start < 0 ||
        s.reading.data_at != container::UNKNOWN_SIZE)
        return nullptr;
    // From the end of the whole frames: the reading skips the rest.
    const std::uint64_t end = static_cast<std::uint64_t>(s.start) + s.header_bytes + s.data_size;
    return read_chunks_after(r, in, s, nullptr, 0, static_cast<std::int64_t>(end));
}

// The decimal digits of a fraction in 2^-64ths, truncated: three, or as
// many more as it takes for one not to be 0, so that it is told from a
// whole number.
void fraction_digits(std::uint64_t fraction, char* out, std::size_t size)
{
    std::size_t n = 0;
    bool told = false;
    while (n + 1 < size && fraction != 0 && (n < 3 || !told)) {
        // The next digit is the whole part of fraction * 10: its top bits.
        const std::uint64_t low = (fraction & 0xFFFFFFFF) * 10;
        const std::uint64_t high = (fraction >> 32) * 10 + (low >> 32);
        const auto digit = static_cast<char>(high >> 32);
        fraction = high << 32 | (low & 0xFFFFFFFF);
        out[n++] = static_cast<char>('0' + digit);
        told = told || digit != 0;
    }
    out[n] = '\0';
}

// The input's rate and format, from its header or, for raw input, the
// command line; a status other than EXIT_SUCCESS when they are refused.
int rate_and_format(const Request& r, std::int32_t& from, container::Format& format)
{
    if (format.rate != 0 && format.rate_inexact) {
        // No whole rate to hold at: `from` stands for it.
        if (from == 0) {
            char digits[24];
            fraction_digits(format.rate_fraction, digits, sizeof digits);
            char says[160];
            (void)std::snprintf(says, sizeof says,
                                "its rate of %" PRIu32
                                ".%s Hz is not a whole number of Hz: give from, the rate it "
                                "stands for",
                                format.rate, digits);
            say(r.messages, "read", r.input, says);
            return EXIT_USAGE;
        }
        format.rate = static_cast<std::uint32_t>(from);
        return check_header(r, format);
    }
    if (format.rate != 0) {
        from = static_cast<std::int32_t>(format.rate);
        return check_header(r, format);
    }
    if (from == 0) {
        // A raw input says nothing of its rate. The historic form missing
        // its rate is a wrong count of arguments: the usage text alone.
        if (r.historic) {
            quiet_broken_pipe();
            usage(r.messages);
            return EXIT_USAGE;
        }
        const char* why = "it is raw audio, whose rate it does not say: give from";
        if (r.one_line) {
            say(r.messages, "read", r.input, why);
            return EXIT_USAGE;
        }
        return refuse_usage(r.messages, "read", r.input, why);
    }
    format = raw_input(r, from);
    return EXIT_SUCCESS;
}

// Whether the output is a file the tool opens, regular or new, whose
// header it can write again at the end: what a header that cannot say "not
// known" needs.
bool rewritable(const Request& r)
{
    return !is_standard(r.output) &&
           (r.output_id.kind == FileKind::REGULAR || r.output_id.kind == FileKind::UNKNOWN);
}

// The rule a conversion keeps, output frame i being input frame
// floor(i * num / den), and the library's code for its start.
struct Rule {
    std::int32_t num;
    std::int32_t den;
    int code;
};

// Starts `c` from `from` to r.to: by the exact rule the two rates, else the
// 16.16 step over 65536.
Rule start(const Request& r, std::int32_t from, Conversion& c)
{
    if (r.exact) {
        c.copies = from == r.to;
        return {from, r.to, pointup_start_kernel_exact(&c.state, from, r.to, c.frame, r.kernel)};
    }
    std::int32_t step = 0;
    (void)pointup_step(from, r.to, &step);
    c.copies = step == POINTUP_PHASE_ONE;
    return {step, POINTUP_PHASE_ONE, pointup_start_kernel(&c.state, step, c.frame, r.kernel)};
}

// Says what of the input's notes `writer` has no place for: the Left bits
// of `left`.
void say_left(const Request& r, const container::Container& writer, unsigned left)
{
    using namespace container;
    static const struct {
        unsigned bit;
        const char* name;
    } kinds[] = {{MARKERS_LEFT, "markers"},
                 {SOME_MARKERS_LEFT, "markers past those it holds"},
                 {LOOP_LEFT, "loop"},
                 {ALTERNATING_LEFT, "back-and-forth loop"},
                 {NOTE_LEFT, "note"},
                 {TEXT_LEFT << NAME, "name"},
                 {TEXT_LEFT << AUTHOR, "author"},
                 {TEXT_LEFT << COPYRIGHT, "copyright"},
                 {TEXT_LEFT << COMMENT, "comment"}};
    const char* names[std::size(kinds)];
    std::size_t count = 0;
    for (const auto& k : kinds)
        if ((left & k.bit) != 0)
            names[count++] = k.name;
    if (count == 0)
        return;
    // "its loop and note have no place in the flac output, and are dropped"
    char why[256];
    std::size_t n = static_cast<std::size_t>(std::snprintf(why, sizeof why, "its "));
    for (std::size_t i = 0; i < count; ++i)
        n += static_cast<std::size_t>(std::snprintf(why + n, sizeof why - n, "%s%s",
                                                    i == 0          ? ""
                                                    : i + 1 < count ? ", "
                                                                    : " and ",
                                                    names[i]));
    const bool plural = count > 1 || (left & (MARKERS_LEFT | SOME_MARKERS_LEFT)) != 0;
    (void)std::snprintf(why + n, sizeof why - n, " %s no place in the %s output, and %s dropped",
                        plural ? "have" : "has", writer.name, plural ? "are" : "is");
    say(r.messages, "keep all of", r.input, why);
}

// The input's metadata said in the chunks of `writer`'s family, with what
// its format record holds of it put in `format`.
container::Metadata* map_metadata(const Request& r, const Source& s,
                                  const container::Container& writer, container::Format& format)
{
    notes = {};
    notes.note = -1;
    s.container->notes_of(s.metadata, format, notes);
    mapped = {};
    mapped.store = mapped_store;
    mapped.capacity = sizeof mapped_store;
    const unsigned left = writer.put_notes(notes, mapped, format);
    if (notes.markers_dropped > 0) {
        char why[96];
        (void)std::snprintf(why, sizeof why, "its %zu markers past the %zu kept are dropped",
                            notes.markers_dropped, container::MARKERS_MAX);
        say(r.messages, "keep all of", r.input, why);
    }
    say_left(r, writer, left);
    return &mapped;
}

// Why an output of unknown length goes into no stream in a container that
// cannot say so, with those that can.
const char* no_stream_size()
{
    static char why[160];
    if (why[0] != 0)
        return why;
    std::size_t n = static_cast<std::size_t>(std::snprintf(
        why, sizeof why, "its container has no size for a stream of unknown length: "));
    // The rooms that stream, raw last: "-t a, -t b or -t raw streams".
    const auto rooms = container::containers();
    std::size_t said = 0;
    for (const container::Container* c : rooms)
        if (c->streams && c != &container::raw())
            n += static_cast<std::size_t>(
                std::snprintf(why + n, sizeof why - n, "%s-t %s", said++ > 0 ? ", " : "", c->name));
    (void)std::snprintf(why + n, sizeof why - n, " or -t raw streams");
    return why;
}

// Goes back to audio that came before the header ended, in a file; a
// stream has passed it. Null, or why not.
const char* go_to_audio(int in, const Source& s)
{
    const std::uint64_t at = s.reading.data_at;
    if (at == container::UNKNOWN_SIZE)
        return nullptr;
    if (is_stream(s) || s.start < 0)
        return s.container->audio_first_in_stream;
    return seek_to(in, static_cast<std::uint64_t>(s.start) + at) ? nullptr : std::strerror(errno);
}

// Why `writer` cannot hold `format` at the output's rate, or null.
const char* cannot_write(const Request& r, const Source& s, const container::Container& writer,
                         const container::Format& format)
{
    container::Format at_output = format;
    at_output.rate = static_cast<std::uint32_t>(r.to);
    if (const char* why = writer.cannot_hold(at_output); why != nullptr)
        return why;
    if (format.halves && &writer != s.container)
        return s.container->halves_elsewhere;
    return nullptr;
}

// The frames of `bytes` of audio in format `f`: channels one after the
// other count a channel's frames.
std::uint64_t frames_in(const container::Format& f, std::uint64_t bytes)
{
    const std::uint64_t frame = std::uint64_t{f.frame_bytes} * (f.halves ? 2 : 1);
    return bytes != container::UNKNOWN_SIZE && frame > 0 ? bytes / frame : container::UNKNOWN_SIZE;
}

// from * 2^(cents / 1200), unrounded.
long double shifted_exactly(std::int32_t from, std::int32_t cents)
{
    return static_cast<long double>(from) * std::exp2(cents / 1200.0L);
}

// One line of -v or --info: `what` "name": the container, the samples, the
// rate and, where known, the frames.
void say_format(std::FILE* to, const char* what, const char* name, const container::Container& c,
                const container::Format& f, std::uint32_t rate, std::uint64_t frames)
{
    (void)std::fprintf(to, "%s \"%s\": %s, %s %u-bit%s, %u channel%s, ", what, name, c.name,
                       container::coding_name(f.coding), static_cast<unsigned>(f.bits),
                       f.bits <= 8    ? ""
                       : f.big_endian ? " big-endian"
                                      : " little-endian",
                       static_cast<unsigned>(f.channels), f.channels == 1 ? "" : "s");
    if (rate != 0)
        (void)std::fprintf(to, "%" PRIu32 " Hz", rate);
    else
        (void)std::fputs("no rate said", to);
    if (frames != container::UNKNOWN_SIZE)
        (void)std::fprintf(to, ", %" PRIu64 " frames", frames);
    (void)std::fputc('\n', to);
}

// What -v says after a conversion: the input and the output, the rule and
// what converted, the markers and the loop moved.
void say_done(const Request& r, const Source& s, const container::Container& writer,
              const container::Format& out, std::int32_t from, const container::Move& move)
{
    const container::Format& in = s.reading.format;
    notes = {};
    notes.note = -1;
    if (s.container->notes_of != nullptr)
        s.container->notes_of(s.metadata, in, notes);
    std::FILE* to = stderr;
    say_format(to, "read", r.input, *s.container, in, static_cast<std::uint32_t>(from),
               frames_in(in, done.taken));
    say_format(to, "wrote", r.output, writer, out, static_cast<std::uint32_t>(r.to),
               frames_in(in, done.made));
    if (r.to_relative) {
        const long double exact = shifted_exactly(from, r.to_cents);
        (void)std::fprintf(to,
                           "rate %" PRId32 " Hz %+.2f st: %.2Lf Hz, rounded to %" PRId32 " Hz\n",
                           from, r.to_cents / 100.0, exact, r.to);
    }
    if (r.exact)
        (void)std::fprintf(to,
                           "rule: exact, output frame i is input frame floor(i * %" PRIu64
                           " / %" PRIu64 "), by %s\n",
                           move.num, move.den, done.kernel);
    else
        (void)std::fprintf(to,
                           "rule: the 16.16 step %" PRIu64 ", output frame i is input frame "
                           "floor(i * %" PRIu64 " / 65536), by %s\n",
                           move.num, move.num, done.kernel);
    for (std::size_t i = 0; i < notes.marker_count; ++i) {
        const container::Marker& m = notes.markers[i];
        (void)std::fprintf(to, "marker %" PRIu32 " \"%.*s\": frame %" PRIu64 " -> %" PRIu64 "\n",
                           m.id, static_cast<int>(m.name.size),
                           m.name.bytes != nullptr ? reinterpret_cast<const char*>(m.name.bytes)
                                                   : "",
                           m.at, container::first_holding(move, m.at));
    }
    if (notes.looped)
        (void)std::fprintf(
            to, "loop: frames %" PRIu64 " to %" PRIu64 " -> %" PRIu64 " to %" PRIu64 "\n",
            notes.loop_start, notes.loop_end, container::first_holding(move, notes.loop_start),
            container::first_holding(move, notes.loop_end));
}

// The output's size, where the input's is known before it is read; else
// container::UNKNOWN_SIZE.
std::uint64_t output_bytes(const Source& s, bool halves, std::size_t frame, const Rule& rule)
{
    const std::uint64_t in_bytes =
        s.data_size != container::UNKNOWN_SIZE && !is_stream(s) ? s.data_size : s.audio_left;
    if (in_bytes == container::UNKNOWN_SIZE)
        return container::UNKNOWN_SIZE;
    // Channels one after the other are held half by half.
    const std::uint64_t parts = halves ? 2 : 1;
    const std::uint64_t frames =
        parts * pointup_output_frames_exact(in_bytes / frame / parts, rule.num, rule.den);
    return frames > UINT64_MAX / frame ? UINT64_MAX - 1 : frames * frame;
}

// What --info says of an input: what its header says, or for raw input the
// command line.
int say_info(const Request& r, const Source& s)
{
    const container::Format f =
        s.container == &container::raw() ? raw_input(r, r.from) : s.reading.format;
    const std::uint64_t bytes = s.data_size != container::UNKNOWN_SIZE ? s.data_size : s.audio_left;
    say_format(r.messages, "read", r.input, *s.container, f, f.rate, frames_in(f, bytes));
    return EXIT_SUCCESS;
}

// Takes out of `m` what speaks of frames `move` passes over, and says so.
void drop_unheld(const Request& r, container::Metadata* m, const container::Move& move)
{
    const char* id = m != nullptr ? container::drop_unheld(*m, move) : nullptr;
    if (id == nullptr)
        return;
    char why[128];
    (void)std::snprintf(why, sizeof why,
                        "its \"%s\" chunk speaks of frames the output passes over, and is dropped",
                        id);
    say(r.messages, "keep all of", r.input, why);
}

// The metadata the output keeps, into `metadata`: the input's chunks, from
// a container to one of its family, as they are; to another, what has a
// counterpart there said in its chunks; null, or why a read failed.
const char* metadata_for(const Request& r, int in, Source& s, const container::Container& writer,
                         container::Format& format, container::Metadata*& metadata)
{
    const bool keeps = writer.family != nullptr && s.container->family != nullptr &&
                       std::strcmp(writer.family, s.container->family) == 0;
    const bool maps = !keeps && writer.put_notes != nullptr && s.container->notes_of != nullptr;
    if (const char* why = keeps || maps ? read_file_chunks_after(r, in, s) : nullptr;
        why != nullptr)
        return why;
    metadata = keeps ? &s.metadata : maps ? map_metadata(r, s, writer, format) : nullptr;
    return nullptr;
}

// The rates, the frame and the sizes, from the command line and the input's
// header; then the output.
int convert_source(const Request& given, int in, Source& s)
{
    if (given.info)
        return say_info(given, s);
    std::int32_t from = given.from;
    container::Format format = s.reading.format;
    if (const int status = rate_and_format(given, from, format); status != EXIT_SUCCESS)
        return status;
    // The output rate, where it was given as a change of the input's.
    Request r = given;
    if (r.to_relative)
        r.to = shifted_rate(from, r.to_cents);
    if (rates_refused(from, r.to, r.exact))
        return refuse_rates(r.messages, from, r.to, r.exact, !r.one_line);
    Conversion c{{}, false, format.frame_bytes, {0, false}};
    const Rule rule = start(r, from, c);
    if (rule.code != POINTUP_OK) {
        char why[64];
        (void)std::snprintf(why, sizeof why, "its frames of %zu bytes are wider than %d", c.frame,
                            POINTUP_FRAME_MAX);
        return bad_input(r, rule.code == POINTUP_ERROR_FRAME ? why : pointup_strerror(rule.code));
    }
    const std::int32_t num = rule.num;
    const std::int32_t den = rule.den;
    const container::Container& writer = r.output_type != nullptr ? *r.output_type : *s.container;
    // The samples as the output's container stores them, turned to it.
    const container::Format held = writer.holds_as(format);
    c.turn = container::turn_between(format, held);
    format = held;
    if (const char* why = cannot_write(r, s, writer, format); why != nullptr) {
        say(r.messages, "write", r.output, why);
        return EXIT_USAGE;
    }
    if (const char* why = foretold(s, c.frame); why != nullptr)
        return bad_input(r, why);
    if (const char* why = go_to_audio(in, s); why != nullptr)
        return bad_input(r, why);
    container::Metadata* metadata = nullptr;
    if (const char* why = metadata_for(r, in, s, writer, format, metadata); why != nullptr)
        return bad_input(r, why);
    const container::Move move{static_cast<std::uint64_t>(num), static_cast<std::uint64_t>(den),
                               static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(r.to)};
    drop_unheld(r, metadata, move);
    const std::uint64_t out_bytes = output_bytes(s, format.halves, c.frame, rule);
    if (out_bytes == container::UNKNOWN_SIZE && !writer.streams && !rewritable(r)) {
        say(r.messages, "write", r.output, no_stream_size());
        return EXIT_USAGE;
    }
    if (out_bytes != container::UNKNOWN_SIZE && out_bytes > writer.max_data(format)) {
        say(r.messages, "write", r.output, writer.too_large);
        return EXIT_FAILURE;
    }
    Plan p{{format, static_cast<std::uint32_t>(r.to), out_bytes, false, false, metadata, move},
           &writer,
           false};
    if (!start_coded_input(r, in, s))
        return bad_input(r, s.reading.problem);
    const int status = convert_into_output(r, in, s, c, p);
    if (s.container->codec != nullptr)
        s.container->codec->end_decoding();
    if (status == EXIT_SUCCESS && r.verbose)
        say_done(r, s, writer, format, from, move);
    return status;
}

} // namespace

std::int32_t shifted_rate(std::int32_t from, std::int32_t cents)
{
    // Halves up: rates are positive, and lround takes halves away from 0.
    const long double rate = shifted_exactly(from, cents);
    return rate >= 2147483647.0L ? 2147483647 : static_cast<std::int32_t>(std::lround(rate));
}

int convert(const Request& r)
{
    const int in = open_input(r.input);
    if (in < 0 && errno == EISDIR)
        return bad_input(r, std::strerror(errno));
    if (in < 0)
        return cannot_open(r, r.input);
    grow_pipe(in);
    // Measured from where the input is read now: standard input may be a
    // file that a shell read part of already.
    const std::uint64_t left = bytes_left(in);
    // A stream of unknown length is ended by a signal: its take is kept.
    if (left == container::UNKNOWN_SIZE)
        end_input_on_signal(in);
    Source s{};
    s.start = left != container::UNKNOWN_SIZE ? offset_of(in) : -1;
    s.audio_left = container::UNKNOWN_SIZE;
    int status = read_source(r, in, s);
    // The audio starts after the header, or where the header says.
    const std::uint64_t audio_at =
        s.reading.data_at != container::UNKNOWN_SIZE ? s.reading.data_at : s.header_bytes;
    if (status == EXIT_SUCCESS && left != container::UNKNOWN_SIZE)
        s.audio_left = left >= audio_at ? left - audio_at : 0;
    // A coded file's audio is as long as its header says, once decoded.
    if (status == EXIT_SUCCESS && s.container->codec != nullptr)
        s.audio_left = left != container::UNKNOWN_SIZE ? s.data_size : container::UNKNOWN_SIZE;
    if (const char* why = status == EXIT_SUCCESS ? settle_placeholder(r, in, s) : nullptr;
        why != nullptr)
        status = bad_input(r, why);
    if (status == EXIT_SUCCESS)
        status = convert_source(r, in, s);
    if (const char* sig = input_ended_by(); sig != nullptr && status == EXIT_SUCCESS) {
        char why[96];
        (void)std::snprintf(why, sizeof why, "%s ended it; what came before is converted and kept",
                            sig);
        say(r.messages, "read", r.input, why);
    }
    // Everything read has been used; closing the input cannot lose data.
    (void)close_file(in);
    return status;
}

} // namespace app

#include "blocks.hpp"
#include "resample.hpp"

#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#define read _read
#else
#include <unistd.h>
#endif

namespace {

// Static, since they are too large for every caller's stack.
unsigned char in_block[IN_BLOCK];
unsigned char out_block[OUT_BLOCK];

// Whether the input is read in whole blocks: a regular file, where a block
// is always there to be read, or a stream with no descriptor to read from.
bool reads_blocks(std::FILE* in)
{
    const int fd = fileno(in);
    struct stat st {};
    return fd < 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode);
}

// What arrived on `fd`, at most a block, without waiting for more.
std::size_t read_some(int fd, int& error)
{
    for (;;) {
        const auto got = read(fd, in_block, IN_BLOCK);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

// The output block and the stream it goes to; `error` is the errno of the
// write that failed.
struct Sink {
    std::FILE* out;
    std::size_t filled;
    int error;
};

// glibc's fwrite can count bytes that an unbuffered stream failed to write,
// so the stream's error flag has the last word.
bool put(const unsigned char* data, std::size_t size, Sink& s)
{
    if (std::fwrite(data, 1, size, s.out) == size && std::ferror(s.out) == 0)
        return true;
    s.error = errno;
    return false;
}

// Writes what the block holds; on a live run also what the stream holds.
bool drain(Sink& s, bool live)
{
    const bool written = s.filled == 0 || put(out_block, s.filled, s);
    s.filled = 0;
    if (written && live && std::fflush(s.out) != 0) {
        s.error = errno;
        return false;
    }
    return written;
}

// A block of `in`, or less at its end; sets `error` when the read failed.
std::size_t read_block(std::FILE* in, unsigned char* block, std::size_t size, int& error)
{
    const std::size_t got = std::fread(block, 1, size, in);
    if (got < size && std::ferror(in) != 0)
        error = errno;
    return got;
}

// The next piece of input in in_block: what has arrived on a live input, a
// whole block (or the last) of a regular file. Sets `error` when it fails.
std::size_t next_piece(std::FILE* in, bool live, int& error)
{
    return live ? read_some(fileno(in), error) : read_block(in, in_block, IN_BLOCK, error);
}

// Converts the `size` bytes of in_block, writing each output block that
// fills; false when a write fails.
bool convert(Resampler& r, std::size_t size, Sink& s)
{
    for (std::size_t at = 0;;) {
        const Progress p = resample_process(r, in_block + at, size - at, out_block + s.filled,
                                            OUT_BLOCK - s.filled);
        at += p.used;
        s.filled += p.made;
        if (s.filled < OUT_BLOCK)
            return true;
        if (!put(out_block, s.filled, s))
            return false;
        s.filled = 0;
    }
}

// The output of a whole-sample step is the input: blocks of a regular file
// go from the read straight to the write, saving a copy.
StreamResult copy_blocks(std::FILE* in, std::FILE* out)
{
    Sink s{out, 0, 0};
    for (std::size_t got = OUT_BLOCK; got == OUT_BLOCK;) {
        int read_error = 0;
        got = read_block(in, out_block, OUT_BLOCK, read_error);
        if (got > 0 && !put(out_block, got, s) && read_error == 0)
            return {StreamResult::WRITE, s.error};
        if (read_error != 0)
            return {StreamResult::READ, read_error};
    }
    return {StreamResult::NONE, 0};
}

} // namespace

StreamResult resample_stream(std::FILE* in, std::FILE* out, std::int32_t step, const Kernel* kernel)
{
    if (!step_supported(step))
        return {StreamResult::NONE, 0};
    const bool live = !reads_blocks(in);
    if (step == PHASE_ONE && !live)
        return copy_blocks(in, out);
    Resampler r = resampler_start(step, kernel);
    Sink sink{out, 0, 0};
    for (;;) {
        int read_error = 0;
        const std::size_t got = next_piece(in, live, read_error);
        // What was read before a failed read is still converted.
        if (!convert(r, got, sink))
            return {StreamResult::WRITE, sink.error};
        // A short block from a regular file is its end.
        const bool done = got == 0 || read_error != 0 || (!live && got < IN_BLOCK);
        if (!live && !done)
            continue;
        // All that a live piece determines leaves before the next read.
        const bool written = drain(sink, live);
        // The read failed first, so its reason is the one to report.
        if (read_error != 0)
            return {StreamResult::READ, read_error};
        if (!written)
            return {StreamResult::WRITE, sink.error};
        if (done)
            return {StreamResult::NONE, 0};
    }
}

void resample_point(std::FILE* in, std::FILE* out, std::int32_t step)
{
    (void)resample_stream(in, out, step);
}

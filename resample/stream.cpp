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

// glibc's fwrite can count bytes that an unbuffered stream failed to write,
// so the stream's error flag has the last word.
bool put(std::size_t size, std::FILE* out, int& error)
{
    if (std::fwrite(out_block, 1, size, out) == size && std::ferror(out) == 0)
        return true;
    error = errno;
    return false;
}

} // namespace

StreamResult resample_stream(std::FILE* in, std::FILE* out, std::int32_t step,
                             const Kernel* kernel)
{
    if (!step_supported(step))
        return {StreamResult::NONE, 0};
    Resampler r = resampler_start(step, kernel);
    const bool live = !reads_blocks(in);
    std::size_t filled = 0;
    int error = 0;
    // The output of a whole-sample step is the input: blocks of a regular
    // file go from the read straight to the write, saving a copy.
    if (step == PHASE_ONE && !live) {
        for (std::size_t got = OUT_BLOCK; got == OUT_BLOCK;) {
            got = std::fread(out_block, 1, OUT_BLOCK, in);
            const int read_error = got < OUT_BLOCK && std::ferror(in) != 0 ? errno : 0;
            if (got > 0 && !put(got, out, error) && read_error == 0)
                return {StreamResult::WRITE, error};
            if (read_error != 0)
                return {StreamResult::READ, read_error};
        }
        return {StreamResult::NONE, 0};
    }
    for (;;) {
        int read_error = 0;
        std::size_t got = 0;
        if (live) {
            got = read_some(fileno(in), read_error);
        } else {
            got = std::fread(in_block, 1, IN_BLOCK, in);
            if (got < IN_BLOCK && std::ferror(in) != 0)
                read_error = errno;
        }
        // What was read before a failed read is still converted.
        for (std::size_t at = 0;;) {
            const Progress p =
                resample_process(r, in_block + at, got - at, out_block + filled, OUT_BLOCK - filled);
            at += p.used;
            filled += p.made;
            if (filled < OUT_BLOCK)
                break;
            if (!put(filled, out, error))
                return {StreamResult::WRITE, error};
            filled = 0;
        }
        // A short block from a regular file is its end.
        const bool done = got == 0 || read_error != 0 || (!live && got < IN_BLOCK);
        if (live || done) {
            bool written = filled == 0 || put(filled, out, error);
            filled = 0;
            if (written && live && std::fflush(out) != 0) {
                written = false;
                error = errno;
            }
            // The read failed first, so its reason is the one to report.
            if (read_error != 0)
                return {StreamResult::READ, read_error};
            if (!written)
                return {StreamResult::WRITE, error};
        }
        if (done)
            return {StreamResult::NONE, 0};
    }
}

void resample_point(std::FILE* in, std::FILE* out, std::int32_t step)
{
    (void)resample_stream(in, out, step);
}

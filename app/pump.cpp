// The pump over descriptors, shaped like a plain `cat`: read, convert until
// a call makes less than its room, hand the block to the writer, repeat.
// The writer is a thread of its own, so that the next block is converted
// while the one before is being written.
#include "pump.hpp"

#include "blocks.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Static, since they are too large for the stack: the input, and the two
// output blocks that the pump and the writer take turns on.
unsigned char in_block[IN_BLOCK];
unsigned char out_blocks[2][OUT_BLOCK];

static_assert(IN_BLOCK >= POINTUP_FRAME_MAX, "a block must hold a whole frame");

// The writer's side: the blocks handed to it, in order and at most two at
// a time, each written with one call, and the first failure, after which
// nothing more is written. Where no thread could be started, the pump
// writes each block as it hands it over.
struct Writer {
    int out;
    const Io* io;
    bool threaded;
    std::mutex lock;
    std::condition_variable changed;
    const unsigned char* data[2];
    std::size_t size[2];
    int first;  // the oldest block handed over
    int queued; // handed over and not yet written
    bool ending;
    bool failed;
    int error;
    std::uint64_t made;
};

// The writer thread: the blocks handed over, until the pump ends.
void write_blocks(Writer& w)
{
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        w.changed.wait(held, [&w] { return w.queued > 0 || w.ending; });
        if (w.queued == 0)
            return;
        const unsigned char* data = w.data[w.first];
        const std::size_t size = w.size[w.first];
        const bool skip = w.failed;
        held.unlock();
        const bool ok = skip || w.io->write(w.out, data, size);
        const int why = errno;
        held.lock();
        if (!ok) {
            w.failed = true;
            w.error = why;
        } else if (!skip) {
            w.made += size;
        }
        w.first ^= 1;
        --w.queued;
        w.changed.notify_all();
    }
}

// Hands `size` bytes at `data` over to be written; false once a write has
// failed.
bool hand(Writer& w, const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return true;
    if (!w.threaded) {
        if (w.io->write(w.out, data, size)) {
            w.made += size;
            return true;
        }
        w.failed = true;
        w.error = errno;
        return false;
    }
    std::unique_lock<std::mutex> held(w.lock);
    w.changed.wait(held, [&w] { return w.queued < 2; });
    const int slot = (w.first + w.queued) % 2;
    w.data[slot] = data;
    w.size[slot] = size;
    ++w.queued;
    w.changed.notify_all();
    return !w.failed;
}

// Waits until at most `left` blocks are still to be written; false once a
// write has failed.
bool settle(Writer& w, int left)
{
    if (!w.threaded)
        return !w.failed;
    std::unique_lock<std::mutex> held(w.lock);
    w.changed.wait(held, [&w, left] { return w.queued <= left; });
    return !w.failed;
}

// Converts the `frames` whole frames at the start of in_block and hands over
// all they determine, converting into one output block while the other is
// written.
bool convert_block(Writer& w, Conversion& c, std::size_t frames, int& next)
{
    // The output of a whole-frame step is the input, as read; it is written
    // before the next read takes its place.
    if (c.step == POINTUP_PHASE_ONE)
        return hand(w, in_block, frames * c.frame) && settle(w, 0);
    const std::size_t room = OUT_BLOCK / c.frame;
    for (std::size_t at = 0;;) {
        // The block converted into was handed over two blocks ago, if at
        // all: only the other one may still be on its way.
        if (!settle(w, 1))
            return false;
        unsigned char* block = out_blocks[next];
        std::size_t used = 0;
        const std::size_t made =
            pointup_process(&c.state, in_block + at * c.frame, frames - at, &used, block, room);
        at += used;
        if (made > 0)
            next ^= 1;
        if (!hand(w, block, made * c.frame))
            return false;
        if (made < room)
            return true;
    }
}

// Reads what is there after the `carried` bytes of in_block, no further
// than the limit: the count, 0 at the end, -1 (with the failure in `r`).
std::ptrdiff_t read_block(int in, const Io& io, std::size_t carried, std::uint64_t limit,
                          PumpResult& r)
{
    const std::uint64_t left = limit - r.taken;
    const std::size_t want =
        left < IN_BLOCK - carried ? static_cast<std::size_t>(left) : IN_BLOCK - carried;
    const std::ptrdiff_t n = want == 0 ? 0 : io.read(in, in_block + carried, want);
    if (n < 0) {
        r.failed = PumpResult::READ;
        r.error = errno;
    }
    return n;
}

// The pump's own side: reads and conversions until the end, a failed read
// or a failed write.
void read_and_convert(int in, Writer& w, Conversion& c, const Start& start, PumpResult& r)
{
    std::size_t carried = 0;
    int next = 0;
    std::size_t got = start.size < start.limit ? start.size : static_cast<std::size_t>(start.limit);
    if (got > 0)
        std::memcpy(in_block, start.data, got);
    for (;;) {
        // A read that would wait for input (a quiet pipe) waits only once
        // what was handed over is written: the output is out in the
        // meantime, and a write that fails ends the run then and there.
        if (got == 0 && !w.io->ready(in) && !settle(w, 0)) {
            r.failed = PumpResult::WRITE;
            return;
        }
        if (got == 0) {
            const std::ptrdiff_t n = read_block(in, *w.io, carried, start.limit, r);
            if (n <= 0) {
                r.partial = carried;
                return;
            }
            got = static_cast<std::size_t>(n);
        }
        r.taken += got;
        const std::size_t have = carried + got;
        const std::size_t frames = have / c.frame;
        if (!convert_block(w, c, frames, next)) {
            r.failed = PumpResult::WRITE;
            return;
        }
        carried = have - frames * c.frame;
        std::memmove(in_block, in_block + frames * c.frame, carried);
        got = 0;
    }
}

} // namespace

PumpResult pump(int in, int out, Conversion& c, const Io& io, const Start& start)
{
    Writer w{out, &io, false, {}, {}, {}, {}, 0, 0, false, false, 0, 0};
    std::thread writer;
    try {
        writer = std::thread(write_blocks, std::ref(w));
        w.threaded = true;
    } catch (const std::system_error&) {
        // No thread to be had: the pump writes each block itself.
    }
    PumpResult r{PumpResult::NONE, 0, 0, 0, 0};
    read_and_convert(in, w, c, start, r);
    if (w.threaded) {
        // What was handed over is written before the pump returns.
        {
            const std::lock_guard<std::mutex> held(w.lock);
            w.ending = true;
        }
        w.changed.notify_all();
        writer.join();
    }
    // Every block was handed over before the last read: a write that failed
    // comes first in the order of the calls, even where it failed later.
    if (w.failed)
        r.failed = PumpResult::WRITE;
    if (r.failed == PumpResult::WRITE)
        r.error = w.error;
    r.made = w.made;
    return r;
}

// The decoding thread: it fills the blocks of a small ring with what its
// codec decodes, each block whole but the last (its input is a file: no
// audio waits on it), and the pump takes them in order.
#include "ahead.hpp"

#include "pump.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace app {

namespace {

constexpr std::size_t SLOTS = 4;

struct Slot {
    unsigned char bytes[IN_BLOCK];
    std::size_t size;    // the bytes decoded into it
    std::ptrdiff_t last; // what the last decode gave: > 0, 0 (the end) or -1
    int error;           // errno with -1
    const char* problem; // or the stream's fault
};

struct Ahead {
    std::mutex lock;
    std::condition_variable changed;
    Slot slots[SLOTS];
    std::size_t filled = 0; // slots filled, counted from the start
    std::size_t taken = 0;  // slots taken
    std::size_t at = 0;     // bytes taken of the slot being taken
    bool stop = false;
    const container::Codec* codec = nullptr;
    std::thread thread;
};
Ahead ahead;

void decode_ahead()
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> held(ahead.lock);
            ahead.changed.wait(held,
                               [] { return ahead.stop || ahead.filled - ahead.taken < SLOTS; });
            if (ahead.stop)
                return;
            slot = &ahead.slots[ahead.filled % SLOTS];
        }
        slot->problem = nullptr;
        slot->size = 0;
        do {
            errno = 0;
            slot->last = ahead.codec->decode(slot->bytes + slot->size,
                                             sizeof slot->bytes - slot->size, &slot->problem);
            slot->error = errno;
            if (slot->last > 0)
                slot->size += static_cast<std::size_t>(slot->last);
        } while (slot->last > 0 && slot->size < sizeof slot->bytes);
        const bool last = slot->last <= 0;
        {
            const std::lock_guard<std::mutex> held(ahead.lock);
            ++ahead.filled;
        }
        ahead.changed.notify_all();
        if (last)
            return;
    }
}

} // namespace

void start_ahead(const container::Codec& codec)
{
    ahead.filled = ahead.taken = ahead.at = 0;
    ahead.stop = false;
    ahead.codec = &codec;
    ahead.thread = std::thread(decode_ahead);
}

std::ptrdiff_t take_ahead(void* data, std::size_t size, const char** problem)
{
    std::unique_lock<std::mutex> held(ahead.lock);
    ahead.changed.wait(held, [] { return ahead.filled > ahead.taken; });
    Slot& slot = ahead.slots[ahead.taken % SLOTS];
    if (ahead.at == slot.size) {
        // The end, or a failure, after the block's bytes: it stays, for any
        // read after.
        *problem = slot.problem;
        errno = slot.error;
        return slot.last;
    }
    const std::size_t left = slot.size - ahead.at;
    const std::size_t n = left < size ? left : size;
    std::memcpy(data, slot.bytes + ahead.at, n);
    ahead.at += n;
    if (ahead.at == slot.size && slot.last > 0) {
        ahead.at = 0;
        ++ahead.taken;
        held.unlock();
        ahead.changed.notify_all();
    }
    return static_cast<std::ptrdiff_t>(n);
}

void stop_ahead()
{
    if (!ahead.thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> held(ahead.lock);
        ahead.stop = true;
    }
    ahead.changed.notify_all();
    ahead.thread.join();
}

} // namespace app

// Point (sample-and-hold) up-sampling of raw 8-bit mono PCM streams.
//
// Raw format: no header, one byte per sample, one channel, in time order.
// Bytes are copied unchanged, so signed and unsigned data behave alike.
//
// The rule every path through the engine keeps: for N >= 1 input samples
// there are ceil(N * 65536 / step) output samples, and output sample i is
// input sample floor(i * step / 65536).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One whole input sample in the 16.16 fixed-point phase.
inline constexpr std::int32_t PHASE_ONE = 65536;

// The steps for which the engine is defined: at most one input sample per
// output sample, at least 1/65536 of one.
inline constexpr std::int32_t STEP_MIN = 1;
inline constexpr std::int32_t STEP_MAX = PHASE_ONE;

constexpr bool step_supported(std::int32_t step)
{
    return step >= STEP_MIN && step <= STEP_MAX;
}

// The rates that give a step in [STEP_MIN, STEP_MAX]:
// 0 < from <= to <= 65536 * from.
constexpr bool rates_supported(std::int32_t from, std::int32_t to)
{
    return from > 0 && from <= to &&
           static_cast<std::int64_t>(to) <= static_cast<std::int64_t>(from) * PHASE_ONE;
}

// from / to in 16.16 fixed point, truncated. Pairs whose step cannot be held
// in 32 bits (a `to` of 0, say) give 0.
std::int32_t compute_step(std::int32_t from, std::int32_t to);

struct Kernel;

// One conversion's state, owned by the caller; nothing else is kept anywhere,
// so any number of conversions can run at once.
struct Resampler {
    std::uint32_t step;
    // Where the next output lies, counted from the start of the sample held;
    // at PHASE_ONE or beyond it needs the next input sample.
    std::uint32_t phase;
    unsigned char held;
    const Kernel* kernel;
};

// A conversion at `step`, picking outputs with `kernel` (the fastest one this
// CPU runs when null). A step outside [STEP_MIN, STEP_MAX] makes a conversion
// that uses up its input and writes nothing.
Resampler resampler_start(std::int32_t step, const Kernel* kernel = nullptr);

struct Progress {
    std::size_t used; // input bytes taken
    std::size_t made; // output bytes written
};

// Converts as much of `in` as fits in `out`. Every output the taken input
// determines is written before the call returns, unless `out` is full, so
// made < room means all of `in` was used and nothing is pending. Any split of
// the input and any room give the bytes of one pass.
Progress resample_process(Resampler& r, const unsigned char* in, std::size_t size,
                          unsigned char* out, std::size_t room);

// How a stream conversion ended: at the end of the input, or at the first
// read or write that failed, with that call's errno.
struct StreamResult {
    enum Failure { NONE, READ, WRITE } failed;
    int error;
};

// Converts `in` to `out` at `step` until the end of the input or the first
// failure. A regular file (or a stream with no descriptor) is read in large
// blocks; anything else (a pipe, FIFO, terminal, socket or device) is read
// with read(2) on its descriptor, piece by piece as it arrives, and all the
// output each piece determines is written and flushed before the next read.
// That bypasses the stream's buffer, so `in` must hold no buffered input (as
// a stream that has just been opened). The blocks are static buffers, so one
// stream conversion runs at a time. `kernel` as in resampler_start.
StreamResult resample_stream(std::FILE* in, std::FILE* out, std::int32_t step,
                             const Kernel* kernel = nullptr);

// resample_stream without the result: the caller tells the end of the input
// from a failure by the streams' error flags, where the stream has them.
void resample_point(std::FILE* in, std::FILE* out, std::int32_t step);

// Point (sample-and-hold) up-sampling of raw 8-bit mono PCM streams.
//
// Raw format: no header, one byte per sample, one channel, in time order.
// Bytes are copied unchanged, so signed and unsigned data behave alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One whole input sample in the 16.16 fixed-point phase.
inline constexpr std::int32_t PHASE_ONE = 65536;

// The steps for which resample_point is defined: at most one input sample
// per output sample, at least 1/65536 of one.
inline constexpr std::int32_t STEP_MIN = 1;
inline constexpr std::int32_t STEP_MAX = PHASE_ONE;

// The engine reads its input and writes its output in blocks of these sizes.
inline constexpr std::size_t IN_BLOCK = std::size_t{1} << 18;
inline constexpr std::size_t OUT_BLOCK = std::size_t{1} << 20;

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

// Writes to `out` the samples of `in` resampled with `step`: output sample i
// is input sample floor(i * step / PHASE_ONE). Returns at the end of the
// input or at the first failed read or write; the caller tells which from the
// streams' error flags. A step outside [STEP_MIN, STEP_MAX] writes nothing.
// The blocks are static buffers, so one conversion runs at a time.
void resample_point(std::FILE* in, std::FILE* out, std::int32_t step);

// The same conversion without the instructions that need a run-time CPU
// check, so that tests and benchmarks can reach it on any machine.
void resample_point_portable(std::FILE* in, std::FILE* out, std::int32_t step);

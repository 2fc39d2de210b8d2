// The kernels that pick outputs one by one (for steps above RUN_STEP_MAX and
// below PHASE_ONE), fastest first, each with the check of whether this CPU
// runs it. Tests and the benchmark walk the list.
#pragma once

#include "resample.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

// A step this small holds every sample at least 64 times: the engine fills
// each run at once rather than picking each output.
inline constexpr std::int32_t RUN_STEP_MAX = PHASE_ONE / 64;

// Writes output samples from position `pos` on (in 1/65536 of a sample,
// counted from in[0]) while `pos` lies inside the `size` input samples and
// there is room; returns how many it wrote and moves `pos` past them.
// Vector kernels never read past in[size - 1]: the tail goes one by one.
using PickFn = std::size_t (*)(const unsigned char* in, std::size_t size, std::uint64_t& pos,
                               std::uint32_t step, unsigned char* out, std::size_t room);

struct Kernel {
    const char* name;
    bool (*runs_here)();
    PickFn pick;
};

std::span<const Kernel> kernels();

// Whether `k` is built for this CPU family and this CPU runs it.
inline bool usable(const Kernel& k)
{
    return k.pick != nullptr && k.runs_here();
}

// The first kernel of the list that this CPU runs.
const Kernel& best_kernel();

// How many groups of `width` outputs a vector kernel can write from `pos`:
// as many as fit the room and keep the group's 16-byte loads inside the
// input, the last load starting `ahead` steps after the group's first output.
std::size_t vector_groups(std::size_t size, std::uint64_t pos, std::uint32_t step,
                          std::uint32_t ahead, std::size_t room, std::uint32_t width);

// The plain loop, also the tail of every vector kernel.
std::size_t pick_portable(const unsigned char* in, std::size_t size, std::uint64_t& pos,
                          std::uint32_t step, unsigned char* out, std::size_t room);

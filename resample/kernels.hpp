// The engine's insides: the state behind pointup_resampler, the pickers a
// conversion chooses from, and the list of kernels built for this target,
// fastest first, each with the check of whether this CPU runs it.
#pragma once

#include "cpu.hpp"
#include "pointup/pointup.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pointup {

inline constexpr std::uint32_t ONE = POINTUP_PHASE_ONE;

// A step this small holds every frame at least 64 times: the engine fills
// each run at once rather than picking each output.
inline constexpr std::int32_t RUN_STEP_MAX = POINTUP_PHASE_ONE / 64;

// Writes output frames from position `pos` on (in 1/65536 of a frame,
// counted from the first of the `frames` input frames) while `pos` lies
// inside the input and there is room for them; returns how many it wrote
// and moves `pos` past them. Steps lie above RUN_STEP_MAX and below ONE.
// Vector kernels never read past the input: the tail goes one by one.
using PickFn = std::size_t (*)(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                               std::uint32_t step, std::size_t frame, unsigned char* out,
                               std::size_t room);

struct Kernel {
    const char* name;
    bool (*runs_here)();
    // The picker for frames of `frame` bytes, or null where this kernel has
    // none (the portable one has one for every width).
    PickFn (*picker)(std::size_t frame);
};

// The kernels built for this target, fastest first; the portable one, last,
// runs everywhere.
std::span<const Kernel> kernels();

// The first kernel of the list that this CPU runs and that has a picker for
// `frame`-byte frames.
const Kernel& best_kernel(std::size_t frame);

// Starts `r` as pointup_start does, picking outputs with `k` (or the
// portable kernel, where `k` has no picker for the width).
int start_with(pointup_resampler* r, std::int32_t step, std::size_t frame, const Kernel& k);

// How many groups of `per_group` outputs a vector kernel can write from
// `pos`: as many as fit the room and keep every group's loads inside the
// input, a group reading `load_frames` frames from the frame of its first
// output and the last load starting `ahead` steps after that output.
std::size_t vector_groups(std::size_t frames, std::uint64_t pos, std::uint32_t step,
                          std::uint32_t ahead, std::size_t room, std::size_t per_group,
                          std::size_t load_frames);

// The portable pickers, also the tails of the vector kernels.
PickFn portable_picker(std::size_t frame);

// A vector kernel's pickers for the widths it has (1, 2, 3, 4 and 8 bytes;
// null for those it lacks), and the one for `frame` among them.
struct VectorPickers {
    PickFn bytes1, bytes2, bytes3, bytes4, bytes8;

    PickFn operator()(std::size_t frame) const
    {
        switch (frame) {
        case 1:
            return bytes1;
        case 2:
            return bytes2;
        case 3:
            return bytes3;
        case 4:
            return bytes4;
        case 8:
            return bytes8;
        default:
            return nullptr;
        }
    }
};

#ifdef POINTUP_KERNEL_X86
PickFn ssse3_picker(std::size_t frame);
PickFn avx2_picker(std::size_t frame);
PickFn avx512_picker(std::size_t frame);
#endif
#ifdef POINTUP_KERNEL_NEON
PickFn neon_picker(std::size_t frame);
#endif

} // namespace pointup

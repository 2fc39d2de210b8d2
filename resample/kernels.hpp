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

// An exact ratio: `num` / `den` of an input frame per output frame, reduced;
// one whose `den` divides ONE and `num` is at most `den` is a 16.16 step,
// and converts as one.
struct Ratio {
    std::uint32_t num;
    std::uint32_t den;
};

// A picker over a ratio, as PickFn is over a step: `pos` in 1/den of a frame,
// in spans of at most RATIO_WINDOW frames, so that it stays below 2^64. It
// may lie past the span (a ratio above one skips frames): nothing is made.
using RatioPickFn = std::size_t (*)(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                                    Ratio r, std::size_t frame, unsigned char* out,
                                    std::size_t room);

// Input frames a ratio's picker sees at a time: 2^32 frames of 1/den, den
// below 2^31, stay below 2^63.
inline constexpr std::size_t RATIO_WINDOW =
    static_cast<std::size_t>(std::uint64_t{1} << 32 < SIZE_MAX ? std::uint64_t{1} << 32 : SIZE_MAX);

// Whether a vector kernel's groups take ratio `r`: fractions of 16 bits, and
// at most one frame per output, so that a group's frames fit one load.
inline bool groups_take(Ratio r)
{
    return r.num < r.den && r.den <= ONE;
}

struct Kernel {
    const char* name;
    bool (*runs_here)();
    // The picker for frames of `frame` bytes, or null where this kernel has
    // none (the portable one has one for every width).
    PickFn (*picker)(std::size_t frame);
    // Likewise over a ratio that groups_take; the portable one takes every
    // ratio.
    RatioPickFn (*ratio_picker)(std::size_t frame);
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

// Starts `r` as pointup_start_exact does, with `k` likewise.
int start_exact_with(pointup_resampler* r, std::int32_t from, std::int32_t to, std::size_t frame,
                     const Kernel& k);

// How many groups of `per_group` outputs a vector kernel can write from
// `pos` (in 1/unit of a frame): as many as fit the room and keep every
// group's loads inside the input, a group reading `load_frames` frames from
// the frame of its first output and the last load starting `ahead` steps
// after that output.
std::size_t vector_groups(std::size_t frames, std::uint64_t pos, std::uint32_t step,
                          std::uint32_t unit, std::uint32_t ahead, std::size_t room,
                          std::size_t per_group, std::size_t load_frames);

// The portable pickers, also the tails of the vector kernels.
PickFn portable_picker(std::size_t frame);
RatioPickFn portable_ratio_picker(std::size_t frame);

// Frames from `pos` on (in 1/unit of a frame) a whole hold at a time, each
// frame held at least 64 times: the runs of both rules.
std::size_t fill_holds(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       std::uint32_t step, std::uint32_t unit, std::size_t frame,
                       unsigned char* out, std::size_t room);

// Writes `count` copies of the `frame` bytes at `from`.
void fill(unsigned char* out, const unsigned char* from, std::size_t frame, std::size_t count);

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

// Likewise over a ratio.
struct VectorRatioPickers {
    RatioPickFn bytes1, bytes2, bytes3, bytes4, bytes8;

    RatioPickFn operator()(std::size_t frame) const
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
RatioPickFn ssse3_ratio_picker(std::size_t frame);
RatioPickFn avx2_ratio_picker(std::size_t frame);
RatioPickFn avx512_ratio_picker(std::size_t frame);
#endif
#ifdef POINTUP_KERNEL_NEON
PickFn neon_picker(std::size_t frame);
RatioPickFn neon_ratio_picker(std::size_t frame);
#endif

} // namespace pointup

// What the engine's tests share: a conversion through pointup_process in
// pieces and rooms of any size, and the cases of every kernel built here at
// each frame width, skipped by name where this CPU lacks what one needs.
#pragma once

#include "kernels.hpp"
#include "model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// Converts `input` (frames of `frame` bytes) with `r`, begun, in pieces of
// `piece` frames (all at once for 0) into a room of `room` frames at a time.
inline Bytes run_through(pointup_resampler& r, const Bytes& input, std::size_t frame,
                         std::size_t piece, std::size_t room)
{
    const std::size_t frames = input.size() / frame;
    Bytes out;
    Bytes window(room * frame);
    std::size_t at = 0;
    do {
        const std::size_t size = piece == 0 ? frames : std::min(piece, frames - at);
        std::size_t used = 0;
        for (;;) {
            std::size_t taken = 0;
            const std::size_t made = pointup_process(&r, input.data() + (at + used) * frame,
                                                     size - used, &taken, window.data(), room);
            used += taken;
            out.insert(out.end(), window.begin(),
                       window.begin() + static_cast<std::ptrdiff_t>(made * frame));
            if (made < room)
                break;
        }
        EXPECT_EQ(used, size);
        at += size;
    } while (at < frames);
    return out;
}

struct KernelCase {
    const pointup::Kernel* kernel;
    std::size_t frame;
};

// What a failing case prints of itself.
inline void PrintTo(const KernelCase& c, std::ostream* os)
{
    *os << "kernel " << c.kernel->name << ", " << c.frame << "-byte frames";
}

// Every kernel built here at each of `widths`.
inline std::vector<KernelCase> kernel_cases(std::span<const std::size_t> widths)
{
    std::vector<KernelCase> cases;
    for (const pointup::Kernel& k : pointup::kernels())
        for (const std::size_t frame : widths)
            cases.push_back({&k, frame});
    return cases;
}

inline std::string case_name(const testing::TestParamInfo<KernelCase>& p)
{
    return std::string(p.param.kernel->name) + "_frame" + std::to_string(p.param.frame);
}

// A suite of kernel cases, each skipped where this CPU cannot run its
// kernel.
class KernelTest : public testing::TestWithParam<KernelCase> {
  protected:
    void SetUp() override
    {
        if (!GetParam().kernel->runs_here())
            GTEST_SKIP() << "kernel " << GetParam().kernel->name
                         << " needs instructions this CPU lacks";
    }
};

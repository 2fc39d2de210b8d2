// The plain phase-accumulator loop, one byte per fread and fwrite: the
// reference the block engine is held to, and the baseline of the benchmark.
#pragma once

#include "resample.hpp"

#include <cstdint>
#include <cstdio>

inline void resample_bytewise(std::FILE* in, std::FILE* out, std::int32_t step)
{
    if (!step_supported(step))
        return;
    std::int32_t phase = PHASE_ONE;
    unsigned char sample = 0;
    for (;;) {
        if ((phase & PHASE_ONE) != 0) {
            phase -= PHASE_ONE;
            if (std::fread(&sample, 1, 1, in) != 1)
                return;
        }
        if (std::fwrite(&sample, 1, 1, out) != 1)
            return;
        phase += step;
    }
}

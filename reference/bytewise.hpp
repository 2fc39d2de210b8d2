// The plain phase-accumulator loop, one byte per fread and fwrite: the
// reference the engine is held to, and the baseline of the benchmark.
#pragma once

#include "resample.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>

inline StreamResult resample_bytewise(std::FILE* in, std::FILE* out, std::int32_t step)
{
    if (!step_supported(step))
        return {StreamResult::NONE, 0};
    std::int32_t phase = PHASE_ONE;
    unsigned char sample = 0;
    for (;;) {
        if ((phase & PHASE_ONE) != 0) {
            phase -= PHASE_ONE;
            if (std::fread(&sample, 1, 1, in) != 1) {
                if (std::ferror(in) != 0)
                    return {StreamResult::READ, errno};
                return {StreamResult::NONE, 0};
            }
        }
        if (std::fwrite(&sample, 1, 1, out) != 1 || std::ferror(out) != 0)
            return {StreamResult::WRITE, errno};
        phase += step;
    }
}

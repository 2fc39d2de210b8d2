// The plain phase-accumulator loop, one byte per fread and fwrite: the
// reference the engine is held to, and the baseline of the benchmark.
#pragma once

#include <cstdint>
#include <cstdio>

// Converts one-byte frames from `in` to `out` at `step` (1 to 65536) until
// the end of the input; false when a read or a write failed.
inline bool resample_bytewise(std::FILE* in, std::FILE* out, std::int32_t step)
{
    constexpr std::int32_t ONE = 65536;
    std::int32_t phase = ONE;
    unsigned char sample = 0;
    for (;;) {
        if ((phase & ONE) != 0) {
            phase -= ONE;
            if (std::fread(&sample, 1, 1, in) != 1)
                return std::ferror(in) == 0;
        }
        if (std::fwrite(&sample, 1, 1, out) != 1 || std::ferror(out) != 0)
            return false;
        phase += step;
    }
}

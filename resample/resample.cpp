#include "resample.hpp"

std::int32_t compute_step(std::int32_t from, std::int32_t to)
{
    if (to == 0)
        return 0;
    const double step = static_cast<double>(from) / static_cast<double>(to) * PHASE_ONE;
    // Truncating a double that does not fit the target type is undefined.
    if (!(step > -2147483649.0 && step < 2147483648.0))
        return 0;
    return static_cast<std::int32_t>(step);
}

void resample_point(std::FILE* in, std::FILE* out, std::int32_t step)
{
    if (!step_supported(step))
        return;
    std::int32_t phase = PHASE_ONE;
    unsigned char sample = 0;
    for (;;) {
        if (phase & PHASE_ONE) {
            phase -= PHASE_ONE;
            if (std::fread(&sample, 1, 1, in) != 1)
                return;
        }
        if (std::fwrite(&sample, 1, 1, out) != 1)
            return;
        phase += step;
    }
}

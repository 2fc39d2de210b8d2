#include "kernels.hpp"
#include "resample.hpp"

#include <cstring>
#include <limits>

std::int32_t compute_step(std::int32_t from, std::int32_t to)
{
    if (to == 0)
        return 0;
    const double step = static_cast<double>(from) / static_cast<double>(to) * PHASE_ONE;
    // Truncating a double that does not fit the target type is undefined.
    constexpr double below = static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1;
    constexpr double above = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1;
    if (!(step > below && step < above))
        return 0;
    return static_cast<std::int32_t>(step);
}

namespace {

constexpr std::uint32_t ONE = PHASE_ONE;

// Samples in[s] from `pos` on, a whole run at a time. At the start of a
// sample the position's offset into it lies in [0, step), so the sample is
// held `whole` times, or once more when the offset is below `rest`.
std::size_t hold_runs(const unsigned char* in, std::size_t size, std::uint64_t& pos,
                      std::uint32_t step, unsigned char* out, std::size_t room)
{
    const std::uint32_t whole = ONE / step;
    const std::uint32_t rest = ONE % step;
    std::size_t sample = static_cast<std::size_t>(pos / ONE);
    auto offset = static_cast<std::uint32_t>(pos % ONE);
    std::size_t made = 0;
    for (; sample < size; ++sample) {
        const std::uint32_t run = whole + (offset < rest ? 1 : 0);
        if (room - made < run) {
            // The part of the run that fits; the rest follows from the held
            // sample on the next call.
            const std::size_t part = room - made;
            std::memset(out + made, in[sample], part);
            made += part;
            offset += static_cast<std::uint32_t>(part) * step;
            break;
        }
        std::memset(out + made, in[sample], run);
        made += run;
        offset = offset + run * step - ONE;
    }
    pos = std::uint64_t{sample} * ONE + offset;
    return made;
}

// A step of one whole sample: the output is the input.
std::size_t copy(const unsigned char* in, std::size_t size, std::uint64_t& pos,
                 std::uint32_t /*step*/, unsigned char* out, std::size_t room)
{
    const auto from = static_cast<std::size_t>(pos / ONE);
    const std::size_t count = size - from < room ? size - from : room;
    std::memcpy(out, in + from, count);
    pos += std::uint64_t{count} * ONE;
    return count;
}

} // namespace

Resampler resampler_start(std::int32_t step, const Kernel* kernel)
{
    return {step_supported(step) ? static_cast<std::uint32_t>(step) : 0, ONE, 0,
            kernel != nullptr ? kernel : &best_kernel()};
}

Progress resample_process(Resampler& r, const unsigned char* in, std::size_t size,
                          unsigned char* out, std::size_t room)
{
    if (r.step == 0)
        return {size, 0};
    // First what is left of the sample held.
    std::size_t made = 0;
    if (r.phase < ONE && room > 0) {
        const std::uint32_t left = (ONE - r.phase + r.step - 1) / r.step;
        made = left < room ? left : room;
        std::memset(out, r.held, made);
        r.phase += static_cast<std::uint32_t>(made) * r.step;
    }
    if (r.phase < ONE || size == 0)
        return {0, made};

    const PickFn pick = r.step == ONE                                        ? copy
                        : r.step <= static_cast<std::uint32_t>(RUN_STEP_MAX) ? hold_runs
                                                                             : r.kernel->pick;
    std::uint64_t pos = r.phase - ONE;
    made += pick(in, size, pos, r.step, out + made, room - made);
    // Either every sample was used, or the room ran out at sample `last`,
    // which is then the one held.
    const std::uint64_t end = std::uint64_t{size} * ONE;
    const std::size_t last = pos >= end ? size - 1 : static_cast<std::size_t>(pos / ONE);
    r.held = in[last];
    r.phase = static_cast<std::uint32_t>(pos - std::uint64_t{last} * ONE);
    return {last + 1, made};
}

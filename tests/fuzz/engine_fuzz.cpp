// Fuzzes the engine: the first four bytes are the step (any 32-bit value, so
// refused steps are fuzzed too), the fifth the frame width, the next two the
// sizes of the input pieces and of the output room, in frames; the rest are
// the frames. Every kernel is checked against the rule: ceil(N * 65536 /
// step) frames, frame i being input frame floor(i * step / 65536); nothing
// for refused steps and widths.
#include "kernels.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the smallest steps from writing gigabytes for a few input bytes.
constexpr std::uint64_t MAX_OUTPUT = std::uint64_t{1} << 19;

unsigned char got[MAX_OUTPUT];

bool supported(std::int32_t step, std::size_t frame)
{
    return step >= POINTUP_STEP_MIN && step <= POINTUP_STEP_MAX && frame >= 1 &&
           frame <= POINTUP_FRAME_MAX;
}

void check_output(std::int32_t step, std::size_t frame, const unsigned char* in, std::size_t n,
                  std::uint64_t made)
{
    const std::uint64_t expected = supported(step, frame) ? pointup_output_frames(n, step) : 0;
    if (made != expected)
        std::abort();
    const auto ustep = static_cast<std::uint64_t>(step);
    for (std::uint64_t i = 0; i < expected; ++i)
        if (std::memcmp(got + i * frame, in + i * ustep / POINTUP_PHASE_ONE * frame, frame) != 0)
            std::abort();
}

void check(const pointup::Kernel& kernel, std::int32_t step, std::size_t frame, std::size_t piece,
           std::size_t room, const unsigned char* in, std::size_t n)
{
    pointup_resampler r;
    const bool started = pointup::start_with(&r, step, frame, kernel) == 0;
    if (started != supported(step, frame))
        std::abort();
    const std::uint64_t capacity = frame == 0 ? 0 : MAX_OUTPUT / frame;
    std::uint64_t made = 0;
    std::size_t at = 0;
    do {
        const std::size_t size = n - at < piece ? n - at : piece;
        std::size_t used = 0;
        for (;;) {
            // A faulty kernel must not write past the buffer before the
            // check sees its output is too long.
            const std::size_t window = room < capacity - made ? room : capacity - made;
            std::size_t taken = 0;
            const std::size_t m = pointup_process(&r, in + (at + used) * frame, size - used, &taken,
                                                  got + made * frame, window);
            used += taken;
            made += m;
            if (m < window || window == 0)
                break;
        }
        if (started && used != size)
            std::abort();
        at += size;
    } while (at < n);
    check_output(step, frame, in, n, made);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    std::int32_t step = 0;
    std::memcpy(&step, data, sizeof step);
    // Mostly the widths with kernels of their own, now and then a refused one.
    const std::size_t widths[] = {1, 2, 3, 4, 8, 6, 5, 16, 0, 257};
    const std::size_t frame = widths[data[4] % 10];
    const std::size_t piece = std::size_t{data[5]} * 7 + 1;
    const std::size_t room = std::size_t{data[6]} * 13 + 1;
    const unsigned char* in = data + 7;
    std::size_t n = frame == 0 ? 0 : (size - 7) / frame;
    if (frame == 0 || frame > POINTUP_FRAME_MAX)
        n = 0;
    if (supported(step, frame) &&
        std::uint64_t{n} * POINTUP_PHASE_ONE / static_cast<std::uint64_t>(step) * frame >
            MAX_OUTPUT / 2)
        n = static_cast<std::size_t>(MAX_OUTPUT / 2 / frame * static_cast<std::uint64_t>(step) /
                                     POINTUP_PHASE_ONE);
    for (const pointup::Kernel& k : pointup::kernels())
        if (k.runs_here())
            check(k, step, frame, piece, room, in, n);
    return 0;
}

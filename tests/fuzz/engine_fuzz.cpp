// Fuzzes the engine: the first four bytes are the step (any 32-bit value, so
// refused steps are fuzzed too), the fifth the frame width, the next two the
// sizes of the input pieces and of the output room, in frames; the rest are
// the frames. Every kernel is checked against the rule: ceil(N * 65536 /
// step) frames, frame i being input frame floor(i * step / 65536); nothing
// for refused steps and widths. Where the fifth byte's top bit is set, the
// exact rule instead: the first four bytes are `from`, the four after the
// sizes `to`, and there are ceil(N * to / from) frames, frame i being input
// frame floor(i * from / to).
#include "kernels.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the smallest steps from writing gigabytes for a few input bytes.
constexpr std::uint64_t MAX_OUTPUT = std::uint64_t{1} << 19;

unsigned char got[MAX_OUTPUT];

// A rule: output frame i is input frame floor(i * num / den); the 16.16 one
// has den 65536.
struct Rule {
    std::int64_t num, den;
    bool exact;

    bool supported(std::size_t frame) const
    {
        const bool rates = exact ? num > 0 && den > 0 && num <= den * 65536 && den <= num * 65536
                                 : num >= POINTUP_STEP_MIN && num <= POINTUP_STEP_MAX;
        return rates && frame >= 1 && frame <= POINTUP_FRAME_MAX;
    }

    // ceil(n * den / num): n is below 2^20 and den below 2^31.
    std::uint64_t outputs(std::size_t n) const
    {
        return (static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(den) +
                static_cast<std::uint64_t>(num) - 1) /
               static_cast<std::uint64_t>(num);
    }
};

void check_output(const Rule& rule, std::size_t frame, const unsigned char* in, std::size_t n,
                  std::uint64_t made)
{
    const std::uint64_t expected = rule.supported(frame) ? rule.outputs(n) : 0;
    if (made != expected)
        std::abort();
    const auto num = static_cast<std::uint64_t>(rule.num);
    const auto den = static_cast<std::uint64_t>(rule.den);
    for (std::uint64_t i = 0; i < expected; ++i)
        if (std::memcmp(got + i * frame, in + i * num / den * frame, frame) != 0)
            std::abort();
}

void check(const pointup::Kernel& kernel, const Rule& rule, std::size_t frame, std::size_t piece,
           std::size_t room, const unsigned char* in, std::size_t n)
{
    pointup_resampler r;
    const auto num = static_cast<std::int32_t>(rule.num);
    const auto den = static_cast<std::int32_t>(rule.den);
    const bool started = (rule.exact ? pointup::start_exact_with(&r, num, den, frame, kernel)
                                     : pointup::start_with(&r, num, frame, kernel)) == 0;
    if (started != rule.supported(frame))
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
    check_output(rule, frame, in, n, made);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    std::int32_t first = 0;
    std::memcpy(&first, data, sizeof first);
    Rule rule{first, POINTUP_PHASE_ONE, (data[4] & 0x80) != 0};
    std::size_t at = 7;
    if (rule.exact) {
        if (size < 11)
            return 0;
        std::int32_t to = 0;
        std::memcpy(&to, data + 7, sizeof to);
        rule.den = to;
        at = 11;
    }
    // Mostly the widths with kernels of their own, now and then a refused one.
    const std::size_t widths[] = {1, 2, 3, 4, 8, 6, 5, 16, 0, 257};
    const std::size_t frame = widths[(data[4] & 0x7F) % 10];
    const std::size_t piece = std::size_t{data[5]} * 7 + 1;
    const std::size_t room = std::size_t{data[6]} * 13 + 1;
    const unsigned char* in = data + at;
    std::size_t n = frame == 0 ? 0 : (size - at) / frame;
    if (frame == 0 || frame > POINTUP_FRAME_MAX)
        n = 0;
    while (n > 0 && rule.supported(frame) && rule.outputs(n) * frame > MAX_OUTPUT / 2)
        n /= 2;
    for (const pointup::Kernel& k : pointup::kernels())
        if (k.runs_here())
            check(k, rule, frame, piece, room, in, n);
    return 0;
}

#include "resample.hpp"

#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define POINTUP_X86 1
#endif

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

// Vector loads and stores may run this far past the end of a block.
constexpr std::size_t SLACK = 32;
// A step this small holds every sample at least 64 times: fill each run at
// once rather than computing each output.
constexpr std::int32_t RUN_STEP_MAX = PHASE_ONE / 64;

static_assert(OUT_BLOCK >= PHASE_ONE, "a whole run must fit the output block");

using Sample = unsigned char;

// One fread fills the input block, the output block leaves in one fwrite.
// Positions are in 1/PHASE_ONE of an input sample, counted from the first
// sample of the current input block.
//
// Each of the kernels below writes output samples from position `pos` on, and
// stops when `pos` reaches `end` (the input block is used up) or the output
// block has no room; it returns the new end of the output.

Sample* hold_runs(const Sample* in, std::uint64_t& pos, std::uint64_t end, std::uint32_t step,
                  Sample* out, const Sample* out_end)
{
    // At the start of a sample its offset lies in [0, step), so the sample is
    // held `whole` times, or once more when the offset is below `rest`.
    const std::uint32_t whole = PHASE_ONE / step;
    const std::uint32_t rest = PHASE_ONE % step;
    std::uint64_t sample = pos / PHASE_ONE;
    auto offset = static_cast<std::uint32_t>(pos % PHASE_ONE);
    const std::uint64_t last = end / PHASE_ONE;
    for (; sample < last; ++sample) {
        const std::uint32_t run = whole + (offset < rest ? 1 : 0);
        if (static_cast<std::size_t>(out_end - out) < run)
            break;
        std::memset(out, in[sample], run);
        out += run;
        offset = offset + run * step - PHASE_ONE;
    }
    pos = sample * PHASE_ONE + offset;
    return out;
}

// How many outputs the kernels below write: up to the end of the input block
// or of the room left, whichever comes first.
std::size_t outputs_left(std::uint64_t pos, std::uint64_t end, std::uint32_t step,
                         const Sample* out, const Sample* out_end)
{
    const std::uint64_t block = (end - pos + step - 1) / step;
    const auto room = static_cast<std::size_t>(out_end - out);
    return block < room ? static_cast<std::size_t>(block) : room;
}

Sample* pick_each(const Sample* in, std::uint64_t& pos, std::uint64_t end, std::uint32_t step,
                  Sample* out, const Sample* out_end)
{
    const std::size_t count = outputs_left(pos, end, step, out, out_end);
    // Each output is computed from `pos` alone, so there is no chain from one
    // output to the next for the compiler to wait on.
    for (std::size_t k = 0; k < count; ++k)
        out[k] = in[(pos + k * step) / PHASE_ONE];
    pos += count * step;
    return out + count;
}

#ifdef POINTUP_X86
// Outputs in groups of sixteen, two groups at a time. Output k of a group that
// starts at offset f is sample (k * step + f) >> 16 counted from the group's
// first sample: the whole part of k * step, plus one where f carries over its
// fraction. That is at most 15, so one 16-byte load holds the group's samples
// and one byte shuffle picks them.
__attribute__((target("avx2"))) Sample* pick_each_avx2(const Sample* in, std::uint64_t& pos,
                                                       std::uint64_t end, std::uint32_t step,
                                                       Sample* out, const Sample* out_end)
{
    const std::size_t count = outputs_left(pos, end, step, out, out_end);
    const std::uint64_t group = 16 * std::uint64_t{step};
    // Unsigned 16-bit order through the signed compare: flip the top bit.
    constexpr std::uint32_t flip = 0x8000;
    // Lanes 0-7 of each half hold outputs 0-7 of its group, lanes 8-15 hold
    // outputs 8-15, so that packing the two gives the bytes in order.
    alignas(32) std::int16_t whole[2][16];
    alignas(32) std::int16_t carry_above[2][16];
    alignas(32) std::int16_t second_group[16];
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t lane = k % 8;
        const std::uint32_t at = k * step;
        for (std::uint32_t half = 0; half < 2; ++half) {
            whole[k / 8][8 * half + lane] = static_cast<std::int16_t>(at >> 16);
            carry_above[k / 8][8 * half + lane] =
                static_cast<std::int16_t>((0xFFFF - (at & 0xFFFF)) ^ flip);
        }
        // The second group's offset is the first's plus the fraction of 16 steps.
        second_group[k] = static_cast<std::int16_t>(k < 8 ? 0 : group & 0xFFFF);
    }
    const __m256i whole0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(whole[0]));
    const __m256i whole1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(whole[1]));
    const __m256i above0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(carry_above[0]));
    const __m256i above1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(carry_above[1]));
    const __m256i offset1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(second_group));
    std::uint64_t p = pos;
    for (std::size_t k = 0; k < count; k += 32) {
        const __m256i f = _mm256_add_epi16(
            _mm256_set1_epi16(static_cast<std::int16_t>((p & 0xFFFF) ^ flip)), offset1);
        // A lane that carries compares as -1, which the subtraction adds.
        const __m256i i0 = _mm256_sub_epi16(whole0, _mm256_cmpgt_epi16(f, above0));
        const __m256i i1 = _mm256_sub_epi16(whole1, _mm256_cmpgt_epi16(f, above1));
        const __m256i samples =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + (p + group) / PHASE_ONE),
                                reinterpret_cast<const __m128i*>(in + p / PHASE_ONE));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_shuffle_epi8(samples, _mm256_packus_epi16(i0, i1)));
        p += 2 * group;
    }
    pos += count * step;
    return out + count;
}
#endif

using Kernel = Sample* (*)(const Sample*, std::uint64_t&, std::uint64_t, std::uint32_t, Sample*,
                           const Sample*);

Kernel pick_kernel(std::int32_t step, bool vector)
{
    if (step <= RUN_STEP_MAX)
        return hold_runs;
#ifdef POINTUP_X86
    if (vector && __builtin_cpu_supports("avx2"))
        return pick_each_avx2;
#endif
    (void)vector;
    return pick_each;
}

bool put(const Sample* data, std::size_t size, std::FILE* out)
{
    return std::fwrite(data, 1, size, out) == size;
}

// Static, since they are too large for every caller's stack; being zeroed,
// reads into the slack never see undefined bytes.
Sample in_block[IN_BLOCK + SLACK];
Sample out_block[OUT_BLOCK + SLACK];

void convert(std::FILE* in, std::FILE* out, std::int32_t step, bool vector)
{
    if (!step_supported(step))
        return;
    // A step of one whole sample copies the input as it is, in blocks of the
    // output's size.
    if (step == PHASE_ONE) {
        std::size_t got = OUT_BLOCK;
        while (got == OUT_BLOCK && (got = std::fread(out_block, 1, OUT_BLOCK, in)) > 0)
            if (!put(out_block, got, out))
                return;
        return;
    }
    const Kernel kernel = pick_kernel(step, vector);
    const auto ustep = static_cast<std::uint32_t>(step);

    Sample* const out_end = out_block + OUT_BLOCK;
    Sample* o = out_block;
    std::uint64_t pos = 0;
    std::size_t got = IN_BLOCK;
    // A short read means the end of the input or a read error; the caller
    // tells which. What was read before it is still converted.
    while (got == IN_BLOCK && (got = std::fread(in_block, 1, IN_BLOCK, in)) > 0) {
        const std::uint64_t end = std::uint64_t{got} * PHASE_ONE;
        while (pos < end) {
            o = kernel(in_block, pos, end, ustep, o, out_end);
            if (pos < end) {
                if (!put(out_block, static_cast<std::size_t>(o - out_block), out))
                    return;
                o = out_block;
            }
        }
        pos -= end;
    }
    if (o != out_block)
        put(out_block, static_cast<std::size_t>(o - out_block), out);
}

} // namespace

void resample_point(std::FILE* in, std::FILE* out, std::int32_t step)
{
    convert(in, out, step, true);
}

void resample_point_portable(std::FILE* in, std::FILE* out, std::int32_t step)
{
    convert(in, out, step, false);
}

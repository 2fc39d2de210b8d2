// Output k of a group of sixteen that starts at position p is sample
// (k * step + f) >> 16 counted from sample p >> 16, where f = p & 0xFFFF: the
// whole part of k * step, plus one where f carries over its fraction. That is
// at most 15, so one 16-byte load holds the group's samples and one byte
// shuffle picks them.
#include "kernels.hpp"

#include <immintrin.h>

namespace {

// Unsigned 16-bit order through the signed compare: flip the top bit.
constexpr std::uint32_t FLIP = 0x8000;

// The group's whole parts and the fractions above which f carries, for the
// outputs k0 .. k0 + 7, in the flipped order.
struct Lanes {
    alignas(16) std::int16_t whole[8];
    alignas(16) std::int16_t carry_above[8];
};

Lanes lanes(std::uint32_t step, std::uint32_t k0)
{
    Lanes l{};
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint32_t at = (k0 + k) * step;
        l.whole[k] = static_cast<std::int16_t>(at >> 16);
        l.carry_above[k] = static_cast<std::int16_t>((0xFFFF - (at & 0xFFFF)) ^ FLIP);
    }
    return l;
}

} // namespace

__attribute__((target("ssse3"))) std::size_t pick_ssse3(const unsigned char* in, std::size_t size,
                                                        std::uint64_t& pos, std::uint32_t step,
                                                        unsigned char* out, std::size_t room)
{
    const std::size_t groups = vector_groups(size, pos, step, 0, room, 16);
    std::size_t k = 0;
    if (groups > 0) {
        const Lanes lo = lanes(step, 0);
        const Lanes hi = lanes(step, 8);
        const __m128i whole0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo.whole));
        const __m128i whole1 = _mm_load_si128(reinterpret_cast<const __m128i*>(hi.whole));
        const __m128i above0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo.carry_above));
        const __m128i above1 = _mm_load_si128(reinterpret_cast<const __m128i*>(hi.carry_above));
        const std::uint64_t group = 16 * std::uint64_t{step};
        std::uint64_t p = pos;
        for (const std::size_t stop = 16 * groups; k < stop; k += 16, p += group) {
            const __m128i f = _mm_set1_epi16(static_cast<std::int16_t>((p & 0xFFFF) ^ FLIP));
            // A lane that carries compares as -1, which the subtraction adds.
            const __m128i i0 = _mm_sub_epi16(whole0, _mm_cmpgt_epi16(f, above0));
            const __m128i i1 = _mm_sub_epi16(whole1, _mm_cmpgt_epi16(f, above1));
            const __m128i samples =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p / PHASE_ONE));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_shuffle_epi8(samples, _mm_packus_epi16(i0, i1)));
        }
        pos = p;
    }
    return k + pick_portable(in, size, pos, step, out + k, room - k);
}

// Two groups at a time, one in each half of the register: lanes 0-7 of each
// half hold outputs 0-7 of its group, lanes 8-15 hold outputs 8-15, so that
// packing the two gives the bytes in order.
__attribute__((target("avx2"))) std::size_t pick_avx2(const unsigned char* in, std::size_t size,
                                                      std::uint64_t& pos, std::uint32_t step,
                                                      unsigned char* out, std::size_t room)
{
    const std::size_t groups = vector_groups(size, pos, step, 16, room, 32);
    std::size_t k = 0;
    if (groups > 0) {
        const Lanes lo = lanes(step, 0);
        const Lanes hi = lanes(step, 8);
        const std::uint64_t group = 16 * std::uint64_t{step};
        const __m256i whole0 =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo.whole)));
        const __m256i whole1 =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(hi.whole)));
        const __m256i above0 = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(lo.carry_above)));
        const __m256i above1 = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(hi.carry_above)));
        // The second group's f is the first's plus the fraction of 16 steps.
        const __m256i offset1 = _mm256_set_m128i(
            _mm_set1_epi16(static_cast<std::int16_t>(group & 0xFFFF)), _mm_setzero_si128());
        std::uint64_t p = pos;
        for (const std::size_t stop = 32 * groups; k < stop; k += 32, p += 2 * group) {
            const __m256i f = _mm256_add_epi16(
                _mm256_set1_epi16(static_cast<std::int16_t>((p & 0xFFFF) ^ FLIP)), offset1);
            const __m256i i0 = _mm256_sub_epi16(whole0, _mm256_cmpgt_epi16(f, above0));
            const __m256i i1 = _mm256_sub_epi16(whole1, _mm256_cmpgt_epi16(f, above1));
            const __m256i samples =
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + (p + group) / PHASE_ONE),
                                    reinterpret_cast<const __m128i*>(in + p / PHASE_ONE));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                                _mm256_shuffle_epi8(samples, _mm256_packus_epi16(i0, i1)));
        }
        pos = p;
    }
    return k + pick_portable(in, size, pos, step, out + k, room - k);
}

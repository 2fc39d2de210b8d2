// The AVX-512, AVX2 and SSSE3 kernels. Output k of a group that starts at
// position p is frame (k * step + f) >> 16 counted from frame p >> 16, where
// f = p & 0xFFFF: the whole part of k * step, plus one where f carries over
// its fraction. A group is the whole frames of W bytes that a register (or,
// for AVX2, each 16-byte half of one) holds, all taken from the frames a
// load of that size from the group's first holds, so one load and one byte
// shuffle make them. Frames of 3 bytes leave the register's last byte over:
// it is stored too, and the next group's store writes over it.
#include "kernels.hpp"

#ifdef POINTUP_KERNEL_X86

#include <immintrin.h>

namespace pointup {

namespace {

// Unsigned 16-bit order through the signed compare: flip the top bit.
constexpr std::uint32_t FLIP = 0x8000;

// For byte lanes b0 .. b0 + 7 of a group: the input byte each takes when f
// does not carry (W times the whole part, plus its byte in the frame), and
// the fraction above which f carries, in the flipped order.
struct Lanes {
    alignas(16) std::int16_t pick[8];
    alignas(16) std::int16_t carry_above[8];
};

template <std::size_t W>
Lanes lanes(std::uint32_t step, std::uint32_t b0)
{
    Lanes l{};
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t b = b0 + i;
        const std::uint32_t at = (b / W) * step;
        l.pick[i] = static_cast<std::int16_t>((at >> 16) * W + b % W);
        l.carry_above[i] = static_cast<std::int16_t>((0xFFFF - (at & 0xFFFF)) ^ FLIP);
    }
    return l;
}

// A group's outputs, the input frames its load holds, and the room its
// groups may take: a store that spills past its group must still lie in it.
template <std::size_t W, std::size_t BYTES = 16>
struct Shape {
    static constexpr std::size_t N = BYTES / W;
    static constexpr std::size_t LOAD = (BYTES + W - 1) / W;

    static std::size_t room_for_groups(std::size_t room)
    {
        return N * W < BYTES && room > 0 ? room - 1 : room;
    }
};

template <std::size_t W>
__attribute__((target("ssse3"))) std::size_t
pick_ssse3(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
           std::size_t frame, unsigned char* out, std::size_t room)
{
    using S = Shape<W>;
    constexpr std::size_t N = S::N;
    const std::size_t groups =
        vector_groups(frames, pos, step, 0, S::room_for_groups(room), N, S::LOAD);
    std::size_t k = 0;
    if (groups > 0) {
        const Lanes lo = lanes<W>(step, 0);
        const Lanes hi = lanes<W>(step, 8);
        const __m128i pick =
            _mm_packus_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lo.pick)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(hi.pick)));
        const __m128i above0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo.carry_above));
        const __m128i above1 = _mm_load_si128(reinterpret_cast<const __m128i*>(hi.carry_above));
        const __m128i width = _mm_set1_epi8(static_cast<char>(W));
        const std::uint64_t group = N * std::uint64_t{step};
        const __m128i advance = _mm_set1_epi16(static_cast<std::int16_t>(group & 0xFFFF));
        // f in every lane, moved on by a group's fraction each time round:
        // 16-bit lanes wrap as f does, and the flip is an addition mod 2^16.
        __m128i f = _mm_set1_epi16(static_cast<std::int16_t>((pos & 0xFFFF) ^ FLIP));
        std::uint64_t p = pos;
#pragma GCC unroll 2
        for (const std::size_t stop = N * groups; k < stop; k += N, p += group) {
            // A lane that carries compares as -1: one more frame, W bytes on.
            const __m128i carry =
                _mm_packs_epi16(_mm_cmpgt_epi16(f, above0), _mm_cmpgt_epi16(f, above1));
            f = _mm_add_epi16(f, advance);
            const __m128i index = W == 1 ? _mm_sub_epi8(pick, carry)
                                         : _mm_add_epi8(pick, _mm_and_si128(carry, width));
            const __m128i samples = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(in + static_cast<std::size_t>(p >> 16) * W));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * W),
                             _mm_shuffle_epi8(samples, index));
        }
        pos = p;
    }
    return k + portable_picker(W)(in, frames, pos, step, frame, out + k * W, room - k);
}

// Two groups at a time, one in each half of the register: lanes 0-7 of each
// half hold bytes 0-7 of its group, lanes 8-15 hold bytes 8-15, so that
// packing the two gives the bytes in order.
template <std::size_t W>
__attribute__((target("avx2"))) std::size_t
pick_avx2(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
          std::size_t frame, unsigned char* out, std::size_t room)
{
    constexpr std::size_t N = 16 / W;
    const std::size_t groups = vector_groups(frames, pos, step, N, room, 2 * N, N);
    std::size_t k = 0;
    if (groups > 0) {
        const Lanes lo = lanes<W>(step, 0);
        const Lanes hi = lanes<W>(step, 8);
        const std::uint64_t group = N * std::uint64_t{step};
        const __m256i pick = _mm256_broadcastsi128_si256(
            _mm_packus_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lo.pick)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(hi.pick))));
        const __m256i above0 = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(lo.carry_above)));
        const __m256i above1 = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(hi.carry_above)));
        const __m256i width = _mm256_set1_epi8(static_cast<char>(W));
        const __m256i advance = _mm256_set1_epi16(static_cast<std::int16_t>((2 * group) & 0xFFFF));
        // f in the first half, the second group's f (the first's plus the
        // fraction of a group) in the second, moved on as in the SSSE3 loop.
        const std::int16_t f0 = static_cast<std::int16_t>((pos & 0xFFFF) ^ FLIP);
        __m256i f = _mm256_set_m128i(
            _mm_set1_epi16(static_cast<std::int16_t>(f0 + static_cast<std::int16_t>(group))),
            _mm_set1_epi16(f0));
        std::uint64_t p = pos;
#pragma GCC unroll 2
        for (const std::size_t stop = 2 * N * groups; k < stop; k += 2 * N, p += 2 * group) {
            const __m256i carry =
                _mm256_packs_epi16(_mm256_cmpgt_epi16(f, above0), _mm256_cmpgt_epi16(f, above1));
            f = _mm256_add_epi16(f, advance);
            const __m256i index = W == 1 ? _mm256_sub_epi8(pick, carry)
                                         : _mm256_add_epi8(pick, _mm256_and_si256(carry, width));
            const __m256i samples = _mm256_loadu2_m128i(
                reinterpret_cast<const __m128i*>(in +
                                                 static_cast<std::size_t>((p + group) >> 16) * W),
                reinterpret_cast<const __m128i*>(in + static_cast<std::size_t>(p >> 16) * W));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * W),
                                _mm256_shuffle_epi8(samples, index));
        }
        pos = p;
    }
    return k + portable_picker(W)(in, frames, pos, step, frame, out + k * W, room - k);
}

// A group of 64 bytes: the carries are two compares into mask registers,
// and one byte permute across the whole register makes the group, for
// frames of 1, 2, 3, 4 and 8 bytes alike.
template <std::size_t W>
__attribute__((target("avx512bw,avx512vbmi"))) std::size_t
pick_avx512(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
            std::size_t frame, unsigned char* out, std::size_t room)
{
    constexpr std::size_t BYTES = 64;
    using S = Shape<W, BYTES>;
    constexpr std::size_t N = S::N;
    const std::size_t groups =
        vector_groups(frames, pos, step, 0, S::room_for_groups(room), N, S::LOAD);
    std::size_t k = 0;
    if (groups > 0) {
        unsigned char pick_bytes[BYTES];
        std::int16_t above[BYTES];
        for (std::uint32_t b0 = 0; b0 < BYTES; b0 += 8) {
            const Lanes l = lanes<W>(step, b0);
            for (std::uint32_t i = 0; i < 8; ++i) {
                pick_bytes[b0 + i] = static_cast<unsigned char>(l.pick[i]);
                above[b0 + i] = l.carry_above[i];
            }
        }
        const __m512i pick = _mm512_loadu_si512(pick_bytes);
        const __m512i above0 = _mm512_loadu_si512(above);
        const __m512i above1 = _mm512_loadu_si512(above + 32);
        const __m512i width = _mm512_set1_epi8(static_cast<char>(W));
        const std::uint64_t group = N * std::uint64_t{step};
        const __m512i advance = _mm512_set1_epi16(static_cast<std::int16_t>(group & 0xFFFF));
        // Every byte of the permute kept: its unmasked form starts from an
        // undefined register, which GCC 12 takes for a read of one.
        const __mmask64 all = ~__mmask64{0};
        __m512i f = _mm512_set1_epi16(static_cast<std::int16_t>((pos & 0xFFFF) ^ FLIP));
        std::uint64_t p = pos;
        for (const std::size_t stop = N * groups; k < stop; k += N, p += group) {
            // Bit b of the mask is byte lane b: set where it carries.
            const __mmask64 carry = _mm512_kunpackd(_mm512_cmpgt_epi16_mask(f, above1),
                                                    _mm512_cmpgt_epi16_mask(f, above0));
            f = _mm512_add_epi16(f, advance);
            const __m512i index = _mm512_mask_add_epi8(pick, carry, pick, width);
            const __m512i samples = _mm512_loadu_si512(in + static_cast<std::size_t>(p >> 16) * W);
            _mm512_storeu_si512(out + k * W, _mm512_maskz_permutexvar_epi8(all, index, samples));
        }
        pos = p;
    }
    return k + portable_picker(W)(in, frames, pos, step, frame, out + k * W, room - k);
}

} // namespace

PickFn ssse3_picker(std::size_t frame)
{
    return VectorPickers{pick_ssse3<1>, pick_ssse3<2>, pick_ssse3<3>, pick_ssse3<4>,
                         pick_ssse3<8>}(frame);
}

PickFn avx2_picker(std::size_t frame)
{
    // A 3-byte group would need its halves stored apart.
    return VectorPickers{pick_avx2<1>, pick_avx2<2>, nullptr, pick_avx2<4>, pick_avx2<8>}(frame);
}

PickFn avx512_picker(std::size_t frame)
{
    return VectorPickers{pick_avx512<1>, pick_avx512<2>, pick_avx512<3>, pick_avx512<4>,
                         pick_avx512<8>}(frame);
}

} // namespace pointup

#endif

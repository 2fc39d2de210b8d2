// The NEON kernel: the group operation of groups.hpp for frames of 1, 2, 3,
// 4 and 8 bytes, with NEON's unsigned compare and table lookup (two 8-byte
// lookups on 32-bit ARM, which has no 16-byte one).
#include "kernels.hpp"

#ifdef POINTUP_KERNEL_NEON

#if defined(__arm__) && !defined(__ARM_NEON)
// The baseline armhf build has no NEON; this file's code runs only where
// the CPU says it has it.
#pragma GCC target("fpu=neon")
#endif
#include <arm_neon.h>

#include "groups.hpp"

namespace pointup {

namespace {

// WRAP: over a ratio, whose fractions move on modulo its denominator, not
// 2^16: each turn's lanes take the fraction the group loop moves on.
template <std::size_t W, bool WRAP>
struct NeonGroup : Shape<W, 16> {
#ifdef __aarch64__
    static constexpr bool UNROLL = true;
#else
    // 32-bit ARM spends a second group a turn on moves between registers.
    static constexpr bool UNROLL = false;
#endif

    uint8x16_t picks, width;
    uint16x8_t above0, above1, advance, f;

    NeonGroup(std::uint32_t step, std::uint32_t one, std::uint32_t f0)
    {
        const Lanes<W, 16> l(step, one, 0);
        picks = vld1q_u8(l.pick);
        above0 = vld1q_u16(l.carry_above);
        above1 = vld1q_u16(l.carry_above + 8);
        width = vdupq_n_u8(static_cast<std::uint8_t>(W));
        advance = vdupq_n_u16(static_cast<std::uint16_t>(this->OUTPUTS * step));
        // f in every lane, moved on by a group's fraction each turn: 16-bit
        // lanes wrap as f does at 2^16.
        f = vdupq_n_u16(static_cast<std::uint16_t>(f0));
    }

    void turn(const unsigned char* in, std::size_t at, std::size_t /*second*/, std::uint32_t f0,
              std::uint32_t /*f1*/, unsigned char* out)
    {
        if constexpr (WRAP)
            f = vdupq_n_u16(static_cast<std::uint16_t>(f0));
        // A lane that carries compares as all ones: one more frame.
        const uint8x16_t carry =
            vcombine_u8(vmovn_u16(vcgtq_u16(f, above0)), vmovn_u16(vcgtq_u16(f, above1)));
        if constexpr (!WRAP)
            f = vaddq_u16(f, advance);
        const uint8x16_t index =
            W == 1 ? vsubq_u8(picks, carry) : vaddq_u8(picks, vandq_u8(carry, width));
        const unsigned char* base = in + at * W;
#ifdef __aarch64__
        vst1q_u8(out, vqtbl1q_u8(vld1q_u8(base), index));
#else
        const uint8x8x2_t table = {{vld1_u8(base), vld1_u8(base + 8)}};
        vst1_u8(out, vtbl2_u8(table, vget_low_u8(index)));
        vst1_u8(out + 8, vtbl2_u8(table, vget_high_u8(index)));
#endif
    }
};

template <std::size_t W>
std::size_t pick_neon(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                      std::uint32_t step, std::size_t frame, unsigned char* out, std::size_t room)
{
    return pick_groups<NeonGroup<W, false>>(in, frames, pos, step, frame, out, room);
}

template <std::size_t W>
std::size_t pick_ratio_neon(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                            Ratio r, std::size_t frame, unsigned char* out, std::size_t room)
{
    return pick_ratio_groups<NeonGroup<W, true>>(in, frames, pos, r, frame, out, room);
}

} // namespace

PickFn neon_picker(std::size_t frame)
{
    return VectorPickers{pick_neon<1>, pick_neon<2>, pick_neon<3>, pick_neon<4>,
                         pick_neon<8>}(frame);
}

RatioPickFn neon_ratio_picker(std::size_t frame)
{
    return VectorRatioPickers{pick_ratio_neon<1>, pick_ratio_neon<2>, pick_ratio_neon<3>,
                              pick_ratio_neon<4>, pick_ratio_neon<8>}(frame);
}

} // namespace pointup

#endif

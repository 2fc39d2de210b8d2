// The NEON kernel: the groups of the x86 kernels for frames of 1, 2, 3, 4
// and 8 bytes (a 3-byte group's store spilling one byte, which the next
// overwrites), with NEON's unsigned compare and table lookup (two 8-byte lookups
// on 32-bit ARM, which has no 16-byte one).
#include "kernels.hpp"

#ifdef POINTUP_KERNEL_NEON

#if defined(__arm__) && !defined(__ARM_NEON)
// The baseline armhf build has no NEON; this file's code runs only where
// the CPU says it has it.
#pragma GCC target("fpu=neon")
#endif
#include <arm_neon.h>

namespace pointup {

namespace {

template <std::size_t W>
std::size_t pick_neon(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                      std::uint32_t step, std::size_t frame, unsigned char* out, std::size_t room)
{
    constexpr std::size_t N = 16 / W;
    constexpr std::size_t LOAD = (16 + W - 1) / W;
    // A store that spills past the group must still lie in the room.
    const std::size_t group_room = N * W < 16 && room > 0 ? room - 1 : room;
    const std::size_t groups = vector_groups(frames, pos, step, 0, group_room, N, LOAD);
    std::size_t k = 0;
    if (groups > 0) {
        // Per byte lane: the input byte it takes when f does not carry, and
        // the fraction above which f carries.
        alignas(16) std::uint16_t pick[16];
        alignas(16) std::uint16_t carry_above[16];
        for (std::uint32_t b = 0; b < 16; ++b) {
            const std::uint32_t at = (b / W) * step;
            pick[b] = static_cast<std::uint16_t>((at >> 16) * W + b % W);
            carry_above[b] = static_cast<std::uint16_t>(0xFFFF - (at & 0xFFFF));
        }
        const uint8x16_t picks =
            vcombine_u8(vmovn_u16(vld1q_u16(pick)), vmovn_u16(vld1q_u16(pick + 8)));
        const uint16x8_t above0 = vld1q_u16(carry_above);
        const uint16x8_t above1 = vld1q_u16(carry_above + 8);
        const uint8x16_t width = vdupq_n_u8(static_cast<std::uint8_t>(W));
        const std::uint64_t group = N * std::uint64_t{step};
        const uint16x8_t advance = vdupq_n_u16(static_cast<std::uint16_t>(group & 0xFFFF));
        // f in every lane, moved on by a group's fraction each time round:
        // 16-bit lanes wrap as f does.
        uint16x8_t f = vdupq_n_u16(static_cast<std::uint16_t>(pos & 0xFFFF));
        std::uint64_t p = pos;
#ifdef __aarch64__
        // Two groups a turn pay on AArch64; 32-bit ARM spends them on moves
        // between registers.
#pragma GCC unroll 2
#endif
        for (const std::size_t stop = N * groups; k < stop; k += N, p += group) {
            // A lane that carries compares as all ones: one more frame.
            const uint8x16_t carry =
                vcombine_u8(vmovn_u16(vcgtq_u16(f, above0)), vmovn_u16(vcgtq_u16(f, above1)));
            f = vaddq_u16(f, advance);
            const uint8x16_t index =
                W == 1 ? vsubq_u8(picks, carry) : vaddq_u8(picks, vandq_u8(carry, width));
            const unsigned char* base = in + static_cast<std::size_t>(p >> 16) * W;
#ifdef __aarch64__
            vst1q_u8(out + k * W, vqtbl1q_u8(vld1q_u8(base), index));
#else
            const uint8x8x2_t table = {{vld1_u8(base), vld1_u8(base + 8)}};
            vst1_u8(out + k * W, vtbl2_u8(table, vget_low_u8(index)));
            vst1_u8(out + k * W + 8, vtbl2_u8(table, vget_high_u8(index)));
#endif
        }
        pos = p;
    }
    return k + portable_picker(W)(in, frames, pos, step, frame, out + k * W, room - k);
}

} // namespace

PickFn neon_picker(std::size_t frame)
{
    return VectorPickers{pick_neon<1>, pick_neon<2>, pick_neon<3>, pick_neon<4>,
                         pick_neon<8>}(frame);
}

} // namespace pointup

#endif

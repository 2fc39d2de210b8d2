// The 16-output groups of the x86 kernels, with NEON's unsigned compare and
// table lookup (two 8-byte lookups on 32-bit ARM, which has no 16-byte one).
#include "kernels.hpp"

#include <arm_neon.h>

std::size_t pick_neon(const unsigned char* in, std::size_t size, std::uint64_t& pos,
                      std::uint32_t step, unsigned char* out, std::size_t room)
{
    const std::size_t groups = vector_groups(size, pos, step, 0, room, 16);
    std::size_t k = 0;
    if (groups > 0) {
        alignas(16) std::uint16_t whole[16];
        alignas(16) std::uint16_t carry_above[16];
        for (std::uint32_t j = 0; j < 16; ++j) {
            const std::uint32_t at = j * step;
            whole[j] = static_cast<std::uint16_t>(at >> 16);
            carry_above[j] = static_cast<std::uint16_t>(0xFFFF - (at & 0xFFFF));
        }
        const uint16x8_t whole0 = vld1q_u16(whole);
        const uint16x8_t whole1 = vld1q_u16(whole + 8);
        const uint16x8_t above0 = vld1q_u16(carry_above);
        const uint16x8_t above1 = vld1q_u16(carry_above + 8);
        const std::uint64_t group = 16 * std::uint64_t{step};
        std::uint64_t p = pos;
        for (const std::size_t stop = 16 * groups; k < stop; k += 16, p += group) {
            const uint16x8_t f = vdupq_n_u16(static_cast<std::uint16_t>(p & 0xFFFF));
            // A lane that carries compares as all ones, which the subtraction adds.
            const uint8x8_t i0 = vmovn_u16(vsubq_u16(whole0, vcgtq_u16(f, above0)));
            const uint8x8_t i1 = vmovn_u16(vsubq_u16(whole1, vcgtq_u16(f, above1)));
            const unsigned char* base = in + p / PHASE_ONE;
#ifdef __aarch64__
            vst1q_u8(out + k, vqtbl1q_u8(vld1q_u8(base), vcombine_u8(i0, i1)));
#else
            const uint8x8x2_t table = {{vld1_u8(base), vld1_u8(base + 8)}};
            vst1_u8(out + k, vtbl2_u8(table, i0));
            vst1_u8(out + k + 8, vtbl2_u8(table, i1));
#endif
        }
        pos = p;
    }
    return k + pick_portable(in, size, pos, step, out + k, room - k);
}

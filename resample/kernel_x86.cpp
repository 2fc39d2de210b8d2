// The AVX-512, AVX2 and SSSE3 kernels: the group operation of each, on the
// loop of groups.hpp. The carries come from 16-bit compares, which are
// signed on x86: the fractions are compared with their top bit flipped.
#include "kernels.hpp"

#ifdef POINTUP_KERNEL_X86

#include "groups.hpp"

#include <immintrin.h>

#include <type_traits>

namespace pointup {

namespace {

// Unsigned 16-bit order through the signed compare: flip the top bit.
constexpr std::uint16_t FLIP = 0x8000;

// 16-bit lanes as the intrinsics take them.
std::int16_t lane(std::uint32_t v)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

// The 16 bytes at `p` in both halves of an AVX2 register, for a group or
// register whose bytes all lie within one load.
__attribute__((target("avx2"))) __m256i broadcast_load(const unsigned char* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// WRAP: over a ratio, whose fractions move on modulo its denominator, not
// 2^16: each turn's lanes take the fraction the group loop moves on.
template <std::size_t W, bool WRAP>
struct Ssse3Group : Shape<W, 16> {
    static constexpr bool UNROLL = true;
    static constexpr std::size_t LOAD_BYTES = 16;
    static constexpr bool DRIFTS = true;

    __m128i pick, above0, above1, width, advance, f;

    __attribute__((target("ssse3")))
    Ssse3Group(std::uint32_t step, std::uint32_t one, std::uint32_t f0)
    {
        const Lanes<W, 16> l(step, one, FLIP);
        pick = _mm_load_si128(reinterpret_cast<const __m128i*>(l.pick));
        above0 = _mm_load_si128(reinterpret_cast<const __m128i*>(l.carry_above));
        above1 = _mm_load_si128(reinterpret_cast<const __m128i*>(l.carry_above + 8));
        width = _mm_set1_epi8(static_cast<char>(W));
        advance = _mm_set1_epi16(lane(static_cast<std::uint32_t>(this->OUTPUTS * step)));
        // f in every lane, moved on by a group's fraction each turn: 16-bit
        // lanes wrap as f does at 2^16, and the flip is an addition mod 2^16.
        f = _mm_set1_epi16(lane(f0 ^ FLIP));
    }

    __attribute__((target("ssse3"))) void turn(const unsigned char* in, std::size_t at,
                                               std::size_t /*second*/, std::uint32_t f0,
                                               std::uint32_t /*f1*/, unsigned char* out)
    {
        // The lanes take the fraction the group loop moves on.
        if constexpr (WRAP)
            f = _mm_set1_epi16(lane(f0 ^ FLIP));
        const __m128i index = index_at(f);
        if constexpr (!WRAP)
            f = _mm_add_epi16(f, advance);
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at * W));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(samples, index));
    }

    // The shuffle at fraction `at_f` (flipped, in every lane).
    __attribute__((target("ssse3"))) __m128i index_at(__m128i at_f) const
    {
        // A lane that carries compares as -1: one more frame, W bytes on.
        const __m128i carry =
            _mm_packs_epi16(_mm_cmpgt_epi16(at_f, above0), _mm_cmpgt_epi16(at_f, above1));
        return W == 1 ? _mm_sub_epi8(pick, carry) : _mm_add_epi8(pick, _mm_and_si128(carry, width));
    }

    __attribute__((target("ssse3"))) void indices(std::uint32_t f0, std::uint32_t /*f1*/,
                                                  unsigned char* mask) const
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(mask),
                        index_at(_mm_set1_epi16(lane(f0 ^ FLIP))));
    }

    template <bool STREAM>
    __attribute__((target("ssse3"))) static void
    table_turn(const unsigned char* first, const unsigned char* /*second*/,
               const unsigned char* mask, unsigned char* out)
    {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
        const __m128i group = _mm_shuffle_epi8(samples, index);
        if constexpr (STREAM)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out), group);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), group);
    }

    static void fence() { _mm_sfence(); }
};

// Two SSSE3 groups a turn, one in each half of the register, each with its
// own load; the second starts a group's steps after the first. Where a
// half's outputs do not fill it (3-byte frames: five, 15 bytes), the halves
// are the turn's bytes 0-15 and 16-31 instead: the first half ends with the
// first byte of output 5, whose frame its load holds, and the second,
// loaded at that frame, opens with its other two; one store of 32 bytes,
// the last two of them the next turn's.
//
// ONE_LOAD: where a group's outputs all lie within 16 bytes of its first
// frame, both halves take their bytes from the first's load, broadcast to
// the register, and every lane its place from the group's first output.
template <std::size_t W, bool WRAP, bool ONE_LOAD = false>
struct Avx2Group {
    static constexpr std::size_t FRAME = W;
    static constexpr std::size_t N = 16 / W;
    static constexpr std::size_t OUTPUTS = 2 * N;
    static constexpr std::size_t LOAD_FRAMES = (16 + W - 1) / W;
    static constexpr std::uint32_t AHEAD = ONE_LOAD ? 0 : N;
    static constexpr std::size_t SECOND = ONE_LOAD ? 0 : N;
    static constexpr bool SPILLS = N * W < 16;
    static constexpr bool UNROLL = true;
    static constexpr std::size_t LOAD_BYTES = 16;
    // As measured: a drifting table beats the group loop for 3-byte frames
    // alone (0.82x its time at 44100 -> 48000; 0.99-1.27x at other widths).
    static constexpr bool DRIFTS = W == 3;

    __m256i pick, above0, above1, width, advance, f;

    __attribute__((target("avx2")))
    Avx2Group(std::uint32_t step, std::uint32_t one, std::uint32_t f0)
    {
        const auto half = [](const void* p) {
            return _mm_load_si128(static_cast<const __m128i*>(p));
        };
        width = _mm256_set1_epi8(static_cast<char>(W));
        advance = _mm256_set1_epi16(lane(static_cast<std::uint32_t>(OUTPUTS * step)));
        if constexpr (ONE_LOAD) {
            // A register's lanes, from the first output; the packs take
            // each half's 16-bit lanes in eights.
            const Lanes<W, 32> l(step, one, FLIP);
            pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.pick));
            above0 = _mm256_set_m128i(half(l.carry_above + 16), half(l.carry_above));
            above1 = _mm256_set_m128i(half(l.carry_above + 24), half(l.carry_above + 8));
            f = _mm256_set1_epi16(lane(f0 ^ FLIP));
            return;
        }
        // The second half's lanes: bytes 16-31 of the turn, from its load.
        const Lanes<W, 16> l(step, one, FLIP);
        const Lanes<W, 16> l1(step, one, FLIP, 16);
        pick = _mm256_set_m128i(half(l1.pick), half(l.pick));
        above0 = _mm256_set_m128i(half(l1.carry_above), half(l.carry_above));
        above1 = _mm256_set_m128i(half(l1.carry_above + 8), half(l.carry_above + 8));
        // f in the first half, the second group's f (the first's plus the
        // fraction of a group, modulo `one`) in the second.
        const std::uint32_t f1 = static_cast<std::uint32_t>((f0 + N * std::uint64_t{step}) % one);
        f = _mm256_set_m128i(_mm_set1_epi16(lane(f1 ^ FLIP)), _mm_set1_epi16(lane(f0 ^ FLIP)));
    }

    __attribute__((target("avx2"))) void turn(const unsigned char* in, std::size_t at,
                                              std::size_t second, std::uint32_t f0,
                                              std::uint32_t f1, unsigned char* out)
    {
        // The lanes take the fraction the group loop moves on.
        if constexpr (WRAP && ONE_LOAD)
            f = _mm256_set1_epi16(lane(f0 ^ FLIP));
        else if constexpr (WRAP)
            f = _mm256_set_m128i(_mm_set1_epi16(lane(f1 ^ FLIP)), _mm_set1_epi16(lane(f0 ^ FLIP)));
        const __m256i index = index_at(f);
        if constexpr (!WRAP)
            f = _mm256_add_epi16(f, advance);
        const __m256i samples =
            ONE_LOAD ? broadcast_load(in + at * W)
                     : _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + second * W),
                                           reinterpret_cast<const __m128i*>(in + at * W));
        store<false>(_mm256_shuffle_epi8(samples, index), out);
    }

    // The shuffle at fractions `at_f` (flipped, in every lane of each half).
    __attribute__((target("avx2"))) __m256i index_at(__m256i at_f) const
    {
        const __m256i carry =
            _mm256_packs_epi16(_mm256_cmpgt_epi16(at_f, above0), _mm256_cmpgt_epi16(at_f, above1));
        return W == 1 ? _mm256_sub_epi8(pick, carry)
                      : _mm256_add_epi8(pick, _mm256_and_si256(carry, width));
    }

    __attribute__((target("avx2"))) void indices(std::uint32_t f0, std::uint32_t f1,
                                                 unsigned char* mask) const
    {
        const __m256i at_f =
            _mm256_set_m128i(_mm_set1_epi16(lane(f1 ^ FLIP)), _mm_set1_epi16(lane(f0 ^ FLIP)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(mask), index_at(at_f));
    }

    template <bool STREAM>
    __attribute__((target("avx2"))) static void
    table_turn(const unsigned char* first, const unsigned char* second, const unsigned char* mask,
               unsigned char* out)
    {
        const __m256i samples = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(second),
                                                    reinterpret_cast<const __m128i*>(first));
        const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
        store<STREAM>(_mm256_shuffle_epi8(samples, index), out);
    }

    // The same where both halves take their bytes from the first's load.
    template <bool STREAM>
    __attribute__((target("avx2"))) static void
    table_turn_one(const unsigned char* first, const unsigned char* mask, unsigned char* out)
    {
        const __m256i samples = broadcast_load(first);
        const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
        store<STREAM>(_mm256_shuffle_epi8(samples, index), out);
    }

    // A group's store (one that spills is never streamed).
    template <bool STREAM>
    __attribute__((target("avx2"))) static void store(__m256i group, unsigned char* out)
    {
        if constexpr (STREAM && !SPILLS) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out), group);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), group);
        }
    }

    static void fence() { _mm_sfence(); }
};

// A group of 64 bytes: the carries are two compares into mask registers,
// and one byte permute across the whole register makes the group, for
// frames of 1, 2, 3, 4 and 8 bytes alike.
template <std::size_t W, bool WRAP>
struct Avx512Group : Shape<W, 64> {
    static constexpr bool UNROLL = false;
    static constexpr std::size_t LOAD_BYTES = 64;
    // Its group loop is as fast as a table (as measured).
    static constexpr bool DRIFTS = false;

    __m512i pick, above0, above1, width, advance, f;

    __attribute__((target("avx512bw,avx512vbmi")))
    Avx512Group(std::uint32_t step, std::uint32_t one, std::uint32_t f0)
    {
        const Lanes<W, 64> l(step, one, FLIP);
        pick = _mm512_load_si512(l.pick);
        above0 = _mm512_load_si512(l.carry_above);
        above1 = _mm512_load_si512(l.carry_above + 32);
        width = _mm512_set1_epi8(static_cast<char>(W));
        advance = _mm512_set1_epi16(lane(static_cast<std::uint32_t>(this->OUTPUTS * step)));
        f = _mm512_set1_epi16(lane(f0 ^ FLIP));
    }

    __attribute__((target("avx512bw,avx512vbmi"))) void turn(const unsigned char* in,
                                                             std::size_t at, std::size_t /*second*/,
                                                             std::uint32_t f0, std::uint32_t /*f1*/,
                                                             unsigned char* out)
    {
        // The lanes take the fraction the group loop moves on.
        if constexpr (WRAP)
            f = _mm512_set1_epi16(lane(f0 ^ FLIP));
        const __m512i index = index_at(f);
        if constexpr (!WRAP)
            f = _mm512_add_epi16(f, advance);
        permute<false>(in + at * W, index, out);
    }

    // The permute at fraction `at_f` (flipped, in every lane).
    __attribute__((target("avx512bw,avx512vbmi"))) __m512i index_at(__m512i at_f) const
    {
        // Bit b of the mask is byte lane b: set where it carries.
        const __mmask64 carry = _mm512_kunpackd(_mm512_cmpgt_epi16_mask(at_f, above1),
                                                _mm512_cmpgt_epi16_mask(at_f, above0));
        return _mm512_mask_add_epi8(pick, carry, pick, width);
    }

    __attribute__((target("avx512bw,avx512vbmi"))) void
    indices(std::uint32_t f0, std::uint32_t /*f1*/, unsigned char* mask) const
    {
        _mm512_store_si512(mask, index_at(_mm512_set1_epi16(lane(f0 ^ FLIP))));
    }

    template <bool STREAM>
    __attribute__((target("avx512bw,avx512vbmi"))) static void
    permute(const unsigned char* first, __m512i index, unsigned char* out)
    {
        const __m512i samples = _mm512_loadu_si512(first);
        // Every byte of the permute kept: its unmasked form starts from an
        // undefined register, which GCC 12 takes for a read of one.
        const __mmask64 all = ~__mmask64{0};
        const __m512i group = _mm512_maskz_permutexvar_epi8(all, index, samples);
        if constexpr (STREAM)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out), group);
        else
            _mm512_storeu_si512(out, group);
    }

    template <bool STREAM>
    __attribute__((target("avx512bw,avx512vbmi"))) static void
    table_turn(const unsigned char* first, const unsigned char* /*second*/,
               const unsigned char* mask, unsigned char* out)
    {
        permute<STREAM>(first, _mm512_load_si512(mask), out);
    }

    static void fence() { _mm_sfence(); }
};

// Three-byte frames by registers of whole lanes (pick_period_lanes): a
// lane's shuffle made as SSSE3's group makes its own, and registers of one
// lane (SSSE3) or two (AVX2).
template <std::size_t LANES>
__attribute__((target("ssse3"))) void triple_indices(const TripleLanes<LANES>& l, std::size_t h,
                                                     std::uint32_t f, std::uint8_t skewed,
                                                     unsigned char* mask)
{
    const auto half = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
    const __m128i at_f = _mm_set1_epi16(lane(f ^ FLIP));
    const Lanes<3, 16>& lanes = l.lane[h];
    const __m128i carry = _mm_packs_epi16(_mm_cmpgt_epi16(at_f, half(lanes.carry_above)),
                                          _mm_cmpgt_epi16(at_f, half(lanes.carry_above + 8)));
    const __m128i index = _mm_add_epi8(half(lanes.pick), _mm_and_si128(carry, _mm_set1_epi8(3)));
    _mm_store_si128(reinterpret_cast<__m128i*>(mask),
                    _mm_sub_epi8(index, _mm_set1_epi8(static_cast<char>(skewed))));
}

// The shuffles of either's lanes, made by SSSE3's instructions.
struct Triples {
    static constexpr std::uint16_t CARRY_FLIP = FLIP;

    template <std::size_t LANES>
    static void lane_indices(const TripleLanes<LANES>& l, std::size_t h, std::uint32_t f,
                             std::uint8_t skewed, unsigned char* mask)
    {
        triple_indices(l, h, f, skewed, mask);
    }
};

struct Ssse3Triples : Triples {
    static constexpr std::size_t REGISTER = 16;

    __attribute__((target("ssse3"))) static void
    lane_turn(const unsigned char* const* loads, const unsigned char* mask, unsigned char* out)
    {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loads[0]));
        const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(samples, index));
    }
};

struct Avx2Triples : Triples {
    static constexpr std::size_t REGISTER = 32;

    __attribute__((target("avx2"))) static void
    lane_turn(const unsigned char* const* loads, const unsigned char* mask, unsigned char* out)
    {
        const __m256i samples = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(loads[1]),
                                                    reinterpret_cast<const __m128i*>(loads[0]));
        const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(samples, index));
    }

    // Both lanes from the first's load.
    __attribute__((target("avx2"))) static void
    lane_turn_one(const unsigned char* load, const unsigned char* mask, unsigned char* out)
    {
        const __m256i samples = broadcast_load(load);
        const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(samples, index));
    }
};

// The lanes' table (Group a Triples), or the groups' (by kind or not).
template <typename Group, bool BY_KIND>
[[gnu::always_inline]] inline std::size_t
table_of(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t num,
         std::uint32_t unit, unsigned char* out, std::size_t room)
{
    if constexpr (std::is_base_of_v<Triples, Group>)
        return pick_period_lanes<Group>(in, frames, pos, num, unit, out, room);
    else
        return pick_period<Group, BY_KIND>(in, frames, pos, num, unit, out, room);
}

// A table in a frame of its own. Where one kind of table is tried after
// another, the two must never lie on the stack at once
// (POINTUP_STACK_MAX); and inlined beside the lanes', the groups' loop
// compiled slower (1.25x the time, as measured).
template <typename Group, bool BY_KIND = false>
[[gnu::noinline]] __attribute__((target("ssse3"))) std::size_t
ssse3_table(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t num,
            std::uint32_t unit, unsigned char* out, std::size_t room)
{
    return table_of<Group, BY_KIND>(in, frames, pos, num, unit, out, room);
}

template <typename Group>
[[gnu::noinline]] __attribute__((target("avx2"))) std::size_t
avx2_table(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t num,
           std::uint32_t unit, unsigned char* out, std::size_t room)
{
    return table_of<Group, false>(in, frames, pos, num, unit, out, room);
}

// The outputs a period's table makes, by either rule: 3-byte frames by
// the lanes' table, or where their period fits none, the groups'; where
// the groups' table of shuffles does not fit, the table of their kinds.
template <std::size_t W>
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline std::size_t
ssse3_period(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t num,
             std::uint32_t unit, unsigned char* out, std::size_t room)
{
    std::size_t k = 0;
    if constexpr (W == 3)
        k = ssse3_table<Ssse3Triples>(in, frames, pos, num, unit, out, room);
    if (k == 0)
        k = ssse3_table<Ssse3Group<W, true>>(in, frames, pos, num, unit, out, room);
    if (k == 0)
        k = ssse3_table<Ssse3Group<W, true>, true>(in, frames, pos, num, unit, out, room);
    return k;
}

template <std::size_t W>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline std::size_t
avx2_period(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t num,
            std::uint32_t unit, unsigned char* out, std::size_t room)
{
    if constexpr (W == 3) {
        const std::size_t k = avx2_table<Avx2Triples>(in, frames, pos, num, unit, out, room);
        return k != 0 ? k : avx2_table<Avx2Group<W, true>>(in, frames, pos, num, unit, out, room);
    } else {
        return pick_period<Avx2Group<W, true>>(in, frames, pos, num, unit, out, room);
    }
}

// The table where a call makes enough periods of it, then the groups.
template <std::size_t W>
__attribute__((target("ssse3"))) std::size_t
pick_ssse3(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
           std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t k = ssse3_period<W>(in, frames, pos, step, ONE, out, room);
    return k +
           pick_groups<Ssse3Group<W, false>>(in, frames, pos, step, frame, out + k * W, room - k);
}

template <std::size_t W>
__attribute__((target("ssse3"))) std::size_t
pick_ratio_ssse3(const unsigned char* in, std::size_t frames, std::uint64_t& pos, Ratio r,
                 std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t k = ssse3_period<W>(in, frames, pos, r.num, r.den, out, room);
    return k +
           pick_ratio_groups<Ssse3Group<W, true>>(in, frames, pos, r, frame, out + k * W, room - k);
}

template <std::size_t W>
__attribute__((target("avx2"))) std::size_t
pick_avx2(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
          std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t k = avx2_period<W>(in, frames, pos, step, ONE, out, room);
    if (group_in_one_load<Avx2Group<W, false>>(Ratio{step, ONE}))
        return k + pick_groups<Avx2Group<W, false, true>>(in, frames, pos, step, frame, out + k * W,
                                                          room - k);
    return k +
           pick_groups<Avx2Group<W, false>>(in, frames, pos, step, frame, out + k * W, room - k);
}

template <std::size_t W>
__attribute__((target("avx2"))) std::size_t
pick_ratio_avx2(const unsigned char* in, std::size_t frames, std::uint64_t& pos, Ratio r,
                std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t k = avx2_period<W>(in, frames, pos, r.num, r.den, out, room);
    if (group_in_one_load<Avx2Group<W, true>>(r))
        return k + pick_ratio_groups<Avx2Group<W, true, true>>(in, frames, pos, r, frame,
                                                               out + k * W, room - k);
    return k +
           pick_ratio_groups<Avx2Group<W, true>>(in, frames, pos, r, frame, out + k * W, room - k);
}

template <std::size_t W>
__attribute__((target("avx512bw,avx512vbmi"))) std::size_t
pick_avx512(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
            std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t k = pick_period<Avx512Group<W, true>>(in, frames, pos, step, ONE, out, room);
    return k +
           pick_groups<Avx512Group<W, false>>(in, frames, pos, step, frame, out + k * W, room - k);
}

template <std::size_t W>
__attribute__((target("avx512bw,avx512vbmi"))) std::size_t
pick_ratio_avx512(const unsigned char* in, std::size_t frames, std::uint64_t& pos, Ratio r,
                  std::size_t frame, unsigned char* out, std::size_t room)
{
    const std::size_t k =
        pick_period<Avx512Group<W, true>>(in, frames, pos, r.num, r.den, out, room);
    return k + pick_ratio_groups<Avx512Group<W, true>>(in, frames, pos, r, frame, out + k * W,
                                                       room - k);
}

} // namespace

PickFn ssse3_picker(std::size_t frame)
{
    return VectorPickers{pick_ssse3<1>, pick_ssse3<2>, pick_ssse3<3>, pick_ssse3<4>,
                         pick_ssse3<8>}(frame);
}

PickFn avx2_picker(std::size_t frame)
{
    return VectorPickers{pick_avx2<1>, pick_avx2<2>, pick_avx2<3>, pick_avx2<4>,
                         pick_avx2<8>}(frame);
}

PickFn avx512_picker(std::size_t frame)
{
    return VectorPickers{pick_avx512<1>, pick_avx512<2>, pick_avx512<3>, pick_avx512<4>,
                         pick_avx512<8>}(frame);
}

RatioPickFn ssse3_ratio_picker(std::size_t frame)
{
    return VectorRatioPickers{pick_ratio_ssse3<1>, pick_ratio_ssse3<2>, pick_ratio_ssse3<3>,
                              pick_ratio_ssse3<4>, pick_ratio_ssse3<8>}(frame);
}

RatioPickFn avx2_ratio_picker(std::size_t frame)
{
    return VectorRatioPickers{pick_ratio_avx2<1>, pick_ratio_avx2<2>, pick_ratio_avx2<3>,
                              pick_ratio_avx2<4>, pick_ratio_avx2<8>}(frame);
}

RatioPickFn avx512_ratio_picker(std::size_t frame)
{
    return VectorRatioPickers{pick_ratio_avx512<1>, pick_ratio_avx512<2>, pick_ratio_avx512<3>,
                              pick_ratio_avx512<4>, pick_ratio_avx512<8>}(frame);
}

} // namespace pointup

#endif

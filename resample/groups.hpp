// The group loop that every vector kernel instantiates with its group
// operation: how many groups the input and the room allow, the loop over
// them, and the portable tail; and the lane tables the operations share.
//
// Output k of a group that starts at position p is frame (k * step + f) >> 16
// counted from frame p >> 16, where f = p & 0xFFFF: the whole part of
// k * step, plus one where f carries over its fraction. Over a ratio it is
// the same with den in place of 65536: frame (k * num + f) / den from frame
// p / den, f = p % den, whose fractions move on modulo den. A group is the
// whole frames of W bytes that a register (or each 16-byte half of one)
// holds, all taken from the frames one load of that size from the group's
// first frame holds, so one load and one byte shuffle make them.
#pragma once

#include "kernels.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

namespace pointup {

// A group of `BYTES` bytes of W-byte frames: its outputs, and the input
// frames its load holds. Frames of 3 bytes leave the register's last byte
// over: it is stored too, and the next group's store writes over it.
template <std::size_t W, std::size_t BYTES>
struct Shape {
    static constexpr std::size_t FRAME = W;
    static constexpr std::uint32_t AHEAD = 0; // one load, at the first output's frame
    static constexpr std::size_t SECOND = 0;
    static constexpr std::size_t OUTPUTS = BYTES / W;
    static constexpr std::size_t LOAD_FRAMES = (BYTES + W - 1) / W;
    static constexpr bool SPILLS = OUTPUTS * W < BYTES;
};

// For each byte lane of `BYTES` bytes of W-byte frames, from byte `from` of
// a group's output on, at a step of `step` / `unit` (unit at most ONE, step
// below it), counted from the output byte `from` lies in, whose fraction is
// f: the input byte it takes when f does not carry (W times the whole part,
// plus its byte in the frame), and the fraction above which f carries,
// XORed with `flip` (0x8000 turns the unsigned order into the signed one of
// x86's compares).
template <std::size_t W, std::size_t BYTES>
struct Lanes {
    alignas(64) std::uint8_t pick[BYTES];
    alignas(64) std::uint16_t carry_above[BYTES];

    Lanes() = default;
    Lanes(std::uint32_t step, std::uint32_t unit, std::uint16_t flip, std::uint32_t from = 0)
    {
        for (std::uint32_t b = 0; b < BYTES; ++b) {
            const std::uint32_t p = from + b;
            const std::uint32_t at = static_cast<std::uint32_t>(p / W - from / W) * step;
            pick[b] = static_cast<std::uint8_t>(at / unit * W + p % W);
            carry_above[b] = static_cast<std::uint16_t>((unit - 1 - at % unit) ^ flip);
        }
    }
};

// The picker of a vector kernel whose group operation is `Group`:
//   Group::FRAME, the frame's bytes; OUTPUTS, the outputs of one turn;
//   LOAD_FRAMES, the frames its loads read from the frame of each one's first
//   output; AHEAD, the steps from the turn's first output to its last load's;
//   SPILLS, whether its store writes past its outputs (less than a frame);
//   UNROLL, whether unrolled turns pay (in 16.16, eight a time: 0.88-0.92x
//   the time of two for AVX2's 1-byte frames at 44100 -> 48000);
//   SECOND, the outputs from the turn's first to its second load's (0: one);
//   Group(step, unit, f), which sets up its registers for a start at a
//   fraction f of a frame, in 1/unit;
//   turn(in, at, second, f0, f1, out), which writes OUTPUTS outputs at `out`
//   from frame `at` on, the second load at frame `second`; over a ratio
//   (WRAP) f0 and f1 are the fractions of the two loads' first outputs,
//   which every lane takes, and in 16.16 the group moves its own on.
// Groups keep every load inside the input; the tail goes one by one. The
// kernel's own picker, which carries its instruction set's target, calls
// this, so that the group operation inlines into it.
template <typename Group>
[[gnu::always_inline]] inline std::size_t
pick_groups(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t step,
            std::size_t frame, unsigned char* out, std::size_t room)
{
    constexpr std::size_t W = Group::FRAME;
    constexpr std::size_t N = Group::OUTPUTS;
    // A store that spills past its group must still lie in the room.
    const std::size_t group_room = Group::SPILLS && room > 0 ? room - 1 : room;
    const std::size_t groups =
        vector_groups(frames, pos, step, ONE, Group::AHEAD, group_room, N, Group::LOAD_FRAMES);
    std::size_t k = 0;
    if (groups > 0) {
        Group g(step, ONE, static_cast<std::uint32_t>(pos & 0xFFFF));
        const std::uint64_t advance = N * std::uint64_t{step};
        const std::uint64_t second = Group::SECOND * std::uint64_t{step};
        const std::size_t stop = N * groups;
        std::uint64_t p = pos;
        // The branches differ in the pragma alone.
        if constexpr (Group::UNROLL) { // NOLINT(bugprone-branch-clone)
#pragma GCC unroll 8
            for (; k < stop; k += N, p += advance)
                g.turn(in, static_cast<std::size_t>(p >> 16),
                       static_cast<std::size_t>((p + second) >> 16), 0, 0, out + k * W);
        } else {
            for (; k < stop; k += N, p += advance)
                g.turn(in, static_cast<std::size_t>(p >> 16),
                       static_cast<std::size_t>((p + second) >> 16), 0, 0, out + k * W);
        }
        pos = p;
    }
    return k + portable_picker(W)(in, frames, pos, step, frame, out + k * W, room - k);
}

// `outputs` steps of a ratio: the frames they move on, and the fraction at
// which they move on one more.
struct Offset {
    std::size_t whole = 0;
    std::uint32_t carry_from = 0;

    Offset() = default;
    Offset(std::uint64_t outputs, Ratio r)
        : whole(static_cast<std::size_t>(outputs * r.num / r.den)),
          carry_from(static_cast<std::uint32_t>(r.den - outputs * r.num % r.den))
    {
    }

    // Moves a frame and its fraction f (in 1/den) on by the outputs.
    void move(std::size_t& at, std::uint32_t& f, std::uint32_t den) const
    {
        const bool carry = f >= carry_from;
        at += whole + (carry ? 1 : 0);
        f = carry ? f - carry_from : f + (den - carry_from);
    }
};

// The same over a ratio that groups_take: the frame of each turn's first
// output moves on by the whole part of a turn's steps, and one more where
// the fraction carries; the lanes take the fraction from here, so that the
// only chain from turn to turn is this one.
template <typename Group>
[[gnu::always_inline]] inline std::size_t
pick_ratio_groups(const unsigned char* in, std::size_t frames, std::uint64_t& pos, Ratio r,
                  std::size_t frame, unsigned char* out, std::size_t room)
{
    constexpr std::size_t W = Group::FRAME;
    constexpr std::size_t N = Group::OUTPUTS;
    const std::size_t group_room = Group::SPILLS && room > 0 ? room - 1 : room;
    const std::size_t groups =
        vector_groups(frames, pos, r.num, r.den, Group::AHEAD, group_room, N, Group::LOAD_FRAMES);
    std::size_t k = 0;
    if (groups > 0) {
        auto frac = static_cast<std::uint32_t>(pos % r.den);
        Group g(r.num, r.den, frac);
        const Offset second(Group::SECOND, r);
        const Offset one(N, r);
        const Offset two(std::uint64_t{2} * N, r);
        const std::size_t stop = N * groups;
        auto at = static_cast<std::size_t>(pos / r.den);
        // Two turns from one place where the kernel unrolls: the chain from
        // place to place then moves on once every two turns.
        if constexpr (Group::UNROLL) {
            for (; k + 2 * N <= stop; k += 2 * N) {
                std::size_t at1 = at;
                std::uint32_t f1 = frac;
                one.move(at1, f1, r.den);
                std::size_t second0 = at;
                std::uint32_t fs0 = frac;
                second.move(second0, fs0, r.den);
                std::size_t second1 = at1;
                std::uint32_t fs1 = f1;
                second.move(second1, fs1, r.den);
                g.turn(in, at, second0, frac, fs0, out + k * W);
                g.turn(in, at1, second1, f1, fs1, out + (k + N) * W);
                two.move(at, frac, r.den);
            }
        }
        for (; k < stop; k += N) {
            std::size_t second0 = at;
            std::uint32_t fs0 = frac;
            second.move(second0, fs0, r.den);
            g.turn(in, at, second0, frac, fs0, out + k * W);
            one.move(at, frac, r.den);
        }
        pos = std::uint64_t{at} * r.den + frac;
    }
    return k + portable_ratio_picker(W)(in, frames, pos, r, frame, out + k * W, room - k);
}

// The hold's pattern repeats: at num / unit of a frame an output it comes
// round every unit / gcd(num, unit) outputs, the input moved on by a whole
// number of frames. A table of the groups of one period, each a shuffle and
// the frames its loads start from, makes a group its loads, a shuffle and a
// store. It lies on the stack, so it is no larger than PERIOD_TABLE_BYTES,
// and is built by each call, so it is used only where the call makes at
// least PERIOD_PASSES_MIN periods of output with it. (The public header
// tells callers of this much stack.)
inline constexpr std::size_t PERIOD_TABLE_BYTES = 16384;
inline constexpr std::uint64_t PERIOD_PASSES_MIN = 8;

// What a call's table writes past this many bytes goes around the caches:
// an output that outgrows the last-level cache would only push out what
// the caller keeps there. (Measured with AVX2: 0.70x the time at 32 MiB,
// 1.05x at 8 MiB.)
inline constexpr std::uint64_t STREAM_BYTES_MIN = std::uint64_t{16} << 20;

// A pass over the table makes at least this many groups: a period of a few
// groups is repeated, so that the loop from pass to pass costs nothing
// beside them.
inline constexpr std::uint64_t PASS_GROUPS_MIN = 16;

// Whether every `outputs` outputs in a row lie within `bytes` bytes from
// the first one's frame: from its frame to the last one's are at most
// ceil((outputs - 1) num / unit) frames. Where a register's do, one load
// serves the whole register: two loads of 16 bytes, one for each half of
// an AVX2 register, ran 1.2x the time of one broadcast to both, from the
// last-level cache (as measured).
inline bool within_one_load(Ratio r, std::size_t outputs, std::size_t w, std::size_t bytes)
{
    const std::uint64_t apart = ((outputs - 1) * std::uint64_t{r.num} + r.den - 1) / r.den;
    return (apart + 1) * w <= bytes;
}

// Whether a group's outputs, and the byte it spills, lie within one of
// its loads from its first frame.
template <typename Group>
bool group_in_one_load(Ratio r)
{
    return within_one_load(r, Group::OUTPUTS + (Group::SPILLS ? 1 : 0), Group::FRAME,
                           Group::LOAD_BYTES);
}

// Adds `by` to each index of a shuffle's half: its load then starts `by`
// bytes before its own.
inline void move_indices(unsigned char* indices, std::size_t size, std::size_t by)
{
    for (std::size_t i = 0; i < size; ++i)
        indices[i] = static_cast<unsigned char>(indices[i] + by);
}

// A pass over a table: `outputs` outputs, which move the input on
// `advance` whole frames and `drift` of a frame (in 1/unit, either way):
// outputs * num = advance * unit + drift. A pass of a whole period has no
// drift. Where the period is too long for a table, a pass that comes near
// one drifts, and the table stays right while no output of the pass moves
// across a frame as each pass moves their fractions on by the drift.
struct Pass {
    std::uint64_t outputs = 0; // 0: no table
    std::uint64_t advance = 0;
    std::int64_t drift = 0;
};

// A drifting table moves an output across a frame, and is made afresh,
// at most every this many passes; and it is no longer than this, as each
// call looks through its outputs once. A call looks for one among the
// passes it makes at least DRIFT_CALL_PASSES_MIN of, so that the search
// and the look cost it no more than a 64th of its groups (every call of a
// small room searched all of them: 3.9x the time at 256 outputs a call).
inline constexpr std::uint64_t DRIFT_PASSES_MIN = 8;
inline constexpr std::uint64_t DRIFT_OUTPUTS_MAX = 1024;
inline constexpr std::uint64_t DRIFT_CALL_PASSES_MIN = 64;

// The pass over a table of at most `most` groups of `per_group` outputs at
// num / unit, for a call of `room` outputs: whole periods in whole groups;
// where no period fits and the kernel's table `drifts`, the whole groups
// whose drift moves the fewest outputs across a frame (about outputs *
// |drift| / unit of them a pass), whose advance has no factor in common
// with their outputs (see Crossings); none where too many move.
inline Pass table_pass(std::uint64_t num, std::uint64_t unit, std::size_t per_group,
                       std::size_t most, bool drifts, std::size_t room)
{
    if (num >= unit)
        return {};
    const std::uint64_t period = unit / std::gcd(num, unit);
    const std::uint64_t groups = period / std::gcd(period, std::uint64_t{per_group});
    if (groups == 0)
        return {};
    if (groups <= most) {
        const std::uint64_t repeats = std::max<std::uint64_t>(
            1, std::min<std::uint64_t>((PASS_GROUPS_MIN + groups - 1) / groups, most / groups));
        const std::uint64_t outputs = groups * repeats * per_group;
        return {outputs, outputs * num / unit, 0};
    }
    Pass best;
    if (!drifts)
        return best;
    std::uint64_t fewest = unit / DRIFT_PASSES_MIN;
    // outputs * num modulo unit, group by group.
    const std::uint64_t group_rest = per_group * num % unit;
    std::uint64_t rest = 0;
    const std::uint64_t longest = std::min(
        {std::uint64_t{most} * per_group, DRIFT_OUTPUTS_MAX, room / DRIFT_CALL_PASSES_MIN});
    for (std::uint64_t outputs = per_group; outputs <= longest; outputs += per_group) {
        rest += group_rest;
        rest = rest >= unit ? rest - unit : rest;
        const std::uint64_t moved = outputs * std::min(rest, unit - rest);
        if (moved >= fewest)
            continue;
        const auto drift = rest <= unit / 2 ? static_cast<std::int64_t>(rest)
                                            : -static_cast<std::int64_t>(unit - rest);
        const auto advance =
            static_cast<std::uint64_t>((static_cast<std::int64_t>(outputs * num) - drift)) / unit;
        if (std::gcd(advance, outputs) == 1) {
            best = {outputs, advance, drift};
            fewest = moved;
        }
    }
    return best;
}

// The frames from a pass's first output to its last, at any fraction of
// the first.
inline std::uint64_t pass_span(const Pass& pass, std::uint64_t num, std::uint64_t unit)
{
    return (unit - 1 + (pass.outputs - 1) * num) / unit;
}

// The passes from `pos` (in 1/unit) whose frames, `reach` of them from
// each pass's first output's, the input holds. A drifting pass's first
// output moves on by a frame more or less than its advance now and then.
inline std::uint64_t passes_in(std::size_t frames, std::uint64_t pos, std::uint64_t reach,
                               const Pass& pass, std::uint64_t num, std::uint64_t unit)
{
    if (pos / unit + reach > frames)
        return 0;
    return ((frames - reach + 1) * unit - 1 - pos) / (pass.outputs * num) + 1;
}

// The order in which a drifting pass's outputs cross a frame. Output k
// lies at the first's fraction plus k num, modulo unit, and every pass
// moves them all on by the drift: the least of them (drift below 0) or the
// most crosses first. As outputs * num = advance * unit + drift, k num
// modulo unit is (r unit + k drift) / outputs, r = k advance modulo
// outputs; where fewer than one output crosses a pass and advance is prime
// to the outputs, the fractions lie in the order of r, each r once. The
// one to cross after an output is then the one whose r is one more (drift
// below 0) or one less: `next` outputs on, `next` the output whose r is 1
// (or the outputs less that).
struct Crossings {
    std::uint64_t crossing = 0; // the pass's output that crosses next
    std::uint64_t next = 0;

    // The first from a pass whose first output lies at fraction f.
    Crossings(std::uint64_t f, std::uint64_t num, std::uint64_t unit, const Pass& pass)
    {
        if (pass.drift == 0)
            return;
        std::uint64_t first = f;
        std::uint64_t x = 0; // k num modulo unit
        std::uint64_t step = unit;
        for (std::uint64_t k = 0; k < pass.outputs;
             ++k, x = x + num >= unit ? x + num - unit : x + num) {
            const std::uint64_t at = f + x >= unit ? f + x - unit : f + x;
            if (pass.drift < 0 ? at < first : at > first) {
                first = at;
                crossing = k;
            }
            if (k > 0 && x < step) {
                step = x;
                next = k;
            }
        }
        if (pass.drift > 0)
            next = pass.outputs - next;
    }

    // The passes from one whose first output lies at fraction f over which
    // a table made for it stays right (after them, `crossing` has crossed),
    // at least 1; no end without drift.
    std::uint64_t passes_alike(std::uint64_t f, std::uint64_t num, std::uint64_t unit,
                               const Pass& pass) const
    {
        if (pass.drift == 0)
            return UINT64_MAX;
        const std::uint64_t at = (f + crossing * num) % unit;
        return pass.drift < 0 ? at / static_cast<std::uint64_t>(-pass.drift) + 1
                              : (unit - 1 - at) / static_cast<std::uint64_t>(pass.drift) + 1;
    }
};

// Makes every group's entry of a table from a pass whose first output lies
// at fraction f: make(t, at, f, moved) makes group t's from its first
// output, `at` frames from the pass's first, at fraction f, where its
// output `moved` crossed a frame (all of it where `moved` is per_group).
template <typename Make>
void make_groups(std::uint64_t f, Ratio r, std::size_t per_group, std::size_t groups,
                 const Make& make)
{
    const Offset group(per_group, r);
    std::size_t at = 0;
    auto frac = static_cast<std::uint32_t>(f);
    for (std::size_t t = 0; t < groups; ++t) {
        make(t, at, frac, per_group);
        group.move(at, frac, r.den);
    }
}

// Once the crossing output of a drifting pass has crossed, at a pass whose
// first output lies at fraction f: makes the entry of the group it lies in
// again (every group's where it is the first, from which the others count),
// and moves on to the next to cross.
template <typename Make>
void make_crossed(Crossings& c, std::uint64_t f, Ratio r, const Pass& pass, std::size_t per_group,
                  std::size_t groups, const Make& make)
{
    if (c.crossing == 0) {
        make_groups(f, r, per_group, groups, make);
    } else {
        const std::uint64_t t = c.crossing / per_group;
        const std::uint64_t at = f + t * per_group * r.num;
        make(static_cast<std::size_t>(t), static_cast<std::size_t>(at / r.den),
             static_cast<std::uint32_t>(at % r.den),
             static_cast<std::size_t>(c.crossing - t * per_group));
    }
    c.crossing = (c.crossing + c.next) % pass.outputs;
}

// A table of a period's groups, made as each group makes its shuffle:
// each group's loads' frames from the pass's first and its shuffle. Its
// passes, each `advance` bytes of input on from the one before, are
// inlined, as a lambda would not be, into the kernel's picker and its
// instruction set.
template <typename Group>
struct GroupTable {
    static constexpr std::size_t W = Group::FRAME;
    // A load's outputs, and the loads of a group; the shuffle is a
    // register of them, whose last byte is spare where 3-byte frames leave
    // it over (SPILLS).
    static constexpr std::size_t LOAD_OUTPUTS = Group::LOAD_BYTES / W;
    static constexpr std::size_t LOADS = Group::OUTPUTS / LOAD_OUTPUTS;
    static_assert(LOADS * LOAD_OUTPUTS == Group::OUTPUTS);
    static constexpr std::size_t MASK = LOADS * Group::LOAD_BYTES;
    static constexpr std::size_t MOST = PERIOD_TABLE_BYTES / (MASK + LOADS * sizeof(std::uint16_t));

    alignas(64) unsigned char masks[MOST][MASK];
    std::uint16_t starts[MOST][LOADS];
    Offset load;
    // Groups of two loads (AVX2's) whose outputs, and the spilt byte, all
    // lie within one load: the second half is shuffled from the first's,
    // its indices moved on (table_turn_one).
    bool one_load;

    GroupTable(const Group& /*g*/, Ratio r)
        : load(LOAD_OUTPUTS, r), one_load(LOADS == 2 && group_in_one_load<Group>(r))
    {
    }

    // Group t's entry, from its first output `at` frames from the pass's
    // first, at fraction f.
    void make(const Group& g, std::size_t t, std::size_t at, std::uint32_t f, std::uint32_t unit)
    {
        std::uint32_t fractions[LOADS];
        for (std::size_t h = 0; h < LOADS; ++h) {
            starts[t][h] = static_cast<std::uint16_t>(at);
            fractions[h] = f;
            load.move(at, f, unit);
        }
        g.indices(fractions[0], fractions[LOADS - 1], masks[t]);
        if (one_load)
            move_indices(masks[t] + Group::LOAD_BYTES, Group::LOAD_BYTES,
                         static_cast<std::size_t>(starts[t][LOADS - 1] - starts[t][0]) * W);
    }

    template <bool STREAM>
    [[gnu::always_inline]] void run(const unsigned char* base, std::size_t advance,
                                    std::uint64_t passes, std::size_t groups,
                                    unsigned char* out) const
    {
        if constexpr (LOADS == 2) {
            if (one_load) {
                for (std::uint64_t p = 0; p < passes; ++p, base += advance)
                    for (std::size_t t = 0; t < groups; ++t, out += Group::OUTPUTS * W)
                        Group::template table_turn_one<STREAM>(base + starts[t][0] * W, masks[t],
                                                               out);
                return;
            }
        }
        for (std::uint64_t p = 0; p < passes; ++p, base += advance)
            for (std::size_t t = 0; t < groups; ++t, out += Group::OUTPUTS * W)
                Group::template table_turn<STREAM>(base + starts[t][0] * W,
                                                   base + starts[t][LOADS - 1] * W, masks[t], out);
    }
};

// The same for groups of one load, of the few shuffles they take: a
// group's depends only on where its first output's fraction lies among
// the fractions from which its other outputs lie a frame further (the
// whole steps of each from the first, modulo unit), one of KINDS kinds, so
// that a group's entry is its first frame (bits 0-15) and its kind, and a
// period four times as long fits (SSSE3's 4-byte frames at 8000 -> 44100
// by 16.16: 1024 groups).
template <typename Group>
struct KindTable {
    static constexpr std::size_t W = Group::FRAME;
    static_assert(Group::OUTPUTS * W <= Group::LOAD_BYTES);
    static constexpr std::size_t MASK = Group::LOAD_BYTES;
    // A load's bytes take outputs 0 to KINDS - 1 of it.
    static constexpr std::size_t KINDS = (Group::LOAD_BYTES - 1) / W + 1;
    static constexpr std::size_t MOST =
        (PERIOD_TABLE_BYTES - KINDS * (MASK + sizeof(std::uint32_t))) / sizeof(std::uint32_t);

    alignas(64) unsigned char masks[KINDS][MASK];
    std::uint32_t entries[MOST];
    std::uint32_t carries_from[KINDS - 1]; // in order

    // Output k lies a frame further from f = unit - (k num mod unit) on
    // (from unit, never: where k steps make whole frames); the least
    // fraction of each kind makes its shuffle (one that two fractions
    // share, or unit, is never taken).
    KindTable(const Group& g, Ratio r)
    {
        for (std::uint32_t k = 1; k < KINDS; ++k)
            carries_from[k - 1] =
                r.den - static_cast<std::uint32_t>(k * std::uint64_t{r.num} % r.den);
        // In order, by insertion: std::sort is not inline in every C++
        // library, and a C program links the static library without one.
        for (std::size_t i = 1; i < KINDS - 1; ++i)
            for (std::size_t j = i; j > 0 && carries_from[j - 1] > carries_from[j]; --j)
                std::swap(carries_from[j - 1], carries_from[j]);
        for (std::uint32_t kind = 0; kind < KINDS; ++kind) {
            const std::uint32_t f = kind == 0 ? 0 : carries_from[kind - 1];
            g.indices(f, f, masks[kind]);
        }
    }

    void make(const Group& /*g*/, std::size_t t, std::size_t at, std::uint32_t f,
              std::uint32_t /*unit*/)
    {
        std::uint32_t kind = 0;
        for (const std::uint32_t from : carries_from)
            kind += f >= from ? 1 : 0;
        entries[t] = static_cast<std::uint32_t>(at) | kind << 16;
    }

    template <bool STREAM>
    [[gnu::always_inline]] void run(const unsigned char* base, std::size_t advance,
                                    std::uint64_t passes, std::size_t groups,
                                    unsigned char* out) const
    {
        for (std::uint64_t p = 0; p < passes; ++p, base += advance)
            for (std::size_t t = 0; t < groups; ++t, out += Group::OUTPUTS * W) {
                const std::uint32_t entry = entries[t];
                const unsigned char* first = base + (entry & 0xFFFF) * W;
                Group::template table_turn<STREAM>(first, first, masks[entry >> 16], out);
            }
    }
};

// Outputs from `pos` (in 1/unit of a frame) by the table of one period
// (BY_KIND: the table of kinds), in whole passes over it, as many as the
// room and the input allow; 0 where fewer than PERIOD_PASSES_MIN would be.
// Beside what the group loops ask,
// Group (over a ratio: WRAP) has:
//   LOAD_BYTES, what each of its loads reads (16 or 64);
//   DRIFTS, whether its table beats its group loop drifting (made afresh
//   as the outputs cross frames) where no period fits;
//   indices(f0, f1, mask), which writes the shuffle of a group whose loads'
//   first outputs lie at fractions f0 and f1 (in 1/unit) of their frames;
//   table_turn<STREAM>(first, second, mask, out), which writes a group at
//   `out` from the bytes at each load's start, shuffled by `mask`; STREAM:
//   around the caches, `out` aligned to the group, and fence() after;
//   and a group of two loads, table_turn_one<STREAM>(first, mask, out),
//   the same from the first load alone.
template <typename Group, bool BY_KIND = false>
[[gnu::always_inline]] inline std::size_t
pick_period(const unsigned char* in, std::size_t frames, std::uint64_t& pos, std::uint32_t num,
            std::uint32_t unit, unsigned char* out, std::size_t room)
{
    using Table = std::conditional_t<BY_KIND, KindTable<Group>, GroupTable<Group>>;
    constexpr std::size_t W = Group::FRAME;
    constexpr std::size_t BYTES = Group::OUTPUTS * W;
    constexpr std::size_t LOAD_FRAMES = (Group::LOAD_BYTES + W - 1) / W;
    // A pass's frames are counted in 16 bits.
    static_assert(Table::MOST * Group::OUTPUTS <= 65536);
    // The last group's spilt byte lies in the room too.
    constexpr std::size_t SPILL = Group::SPILLS ? 1 : 0;
    // Too short for the fewest passes of the shortest table.
    if (room < PERIOD_PASSES_MIN * Group::OUTPUTS + SPILL)
        return 0;
    // A pass's loads lie within its span and a load's frames from its last
    // output's. A drifting pass (DRIFT_OUTPUTS_MAX at most) fits the table
    // of shuffles, which is tried first: the table of kinds does not look
    // for one again.
    static_assert(DRIFT_OUTPUTS_MAX <= GroupTable<Group>::MOST * Group::OUTPUTS);
    const Pass pass =
        table_pass(num, unit, Group::OUTPUTS, Table::MOST, Group::DRIFTS && !BY_KIND, room);
    const std::uint64_t outputs = pass.outputs;
    const std::uint64_t advance = pass.advance;
    if (advance == 0)
        return 0;
    const std::uint64_t reach = pass_span(pass, num, unit) + LOAD_FRAMES;
    std::uint64_t passes = std::min<std::uint64_t>((room - SPILL) / outputs,
                                                   passes_in(frames, pos, reach, pass, num, unit));
    if (passes < PERIOD_PASSES_MIN)
        return 0;
    // The groups are stored from one aligned to their size, so that no
    // store falls across two cache lines (0.94-0.99x the time from 16-byte
    // aligned outputs, as measured), and a large output streams: the
    // outputs before it go one by one, within the first pass's frames.
    // (Groups that spill are stored as they are: their stores overlap.)
    const std::size_t gap = (BYTES - reinterpret_cast<std::uintptr_t>(out) % BYTES) % BYTES;
    const bool aligns = !Group::SPILLS && gap % W == 0;
    const bool stream = aligns && passes * outputs * W >= STREAM_BYTES_MIN;
    const std::size_t head = aligns ? gap / W : 0;
    for (std::size_t i = 0; i < head; ++i, pos += num, out += W)
        std::memcpy(out, in + pos / unit * W, W);
    passes = std::min<std::uint64_t>((room - head - SPILL) / outputs,
                                     passes_in(frames, pos, reach, pass, num, unit));
    const std::uint64_t made = passes * outputs;
    // The table, made afresh where the drift would move an output across a
    // frame.
    const std::size_t groups = static_cast<std::size_t>(outputs) / Group::OUTPUTS;
    const Ratio ratio{num, unit};
    const Group g(num, unit, static_cast<std::uint32_t>(pos % unit));
    Table table(g, ratio);
    const auto make = [&](std::size_t t, std::size_t at, std::uint32_t f, std::size_t /*moved*/) {
        table.make(g, t, at, f, unit);
    };
    Crossings crossings(pos % unit, num, unit, pass);
    make_groups(pos % unit, ratio, Group::OUTPUTS, groups, make);
    while (passes > 0) {
        const std::uint64_t alike =
            std::min(passes, crossings.passes_alike(pos % unit, num, unit, pass));
        const unsigned char* base = in + pos / unit * W;
        if (stream)
            table.template run<true>(base, advance * W, alike, groups, out);
        else
            table.template run<false>(base, advance * W, alike, groups, out);
        out += alike * outputs * W;
        pos += alike * outputs * num;
        passes -= alike;
        if (passes > 0)
            make_crossed(crossings, pos % unit, ratio, pass, Group::OUTPUTS, groups, make);
    }
    if (stream)
        Group::fence();
    return head + static_cast<std::size_t>(made);
}

// Three-byte frames by a table of whole registers: a group is 16 outputs
// (48 bytes) for every 16 bytes of the register, in lanes of 16 bytes of
// output in a row, each loaded from the lowest input byte it takes. Lane h
// begins with byte r = 16h mod 3 of output k = 16h / 3 and holds at most
// five frames more: where output k + 1 lies a frame on, the lane starts r
// bytes into output k's frame, else at it (output k + 1 then takes its
// first bytes), so its bytes span at most 16 either way. Every store is a
// whole register at the register's stride, from a start the outputs
// before it align, one by one.
//
// For each lane, its Lanes from the lane's first output (k) on; `next_from`,
// the fraction from which output k + 1 lies a frame on.
template <std::size_t LANES>
struct TripleLanes {
    Lanes<3, 16> lane[LANES];
    std::uint32_t first[LANES]; // the lane's first output in the group
    std::uint8_t skew[LANES];   // r
    std::uint32_t next_from;

    TripleLanes(std::uint32_t num, std::uint32_t unit, std::uint16_t flip) : next_from(unit - num)
    {
        for (std::uint32_t h = 0; h < LANES; ++h) {
            lane[h] = Lanes<3, 16>(num, unit, flip, 16 * h);
            first[h] = 16 * h / 3;
            skew[h] = static_cast<std::uint8_t>(16 * h % 3);
        }
    }
};

// The passes over such a table, as table_passes's; ONE: a register's
// lanes from its first lane's load (lane_turn_one).
template <typename Group, bool ONE, std::size_t LANES>
[[gnu::always_inline]] inline void
lane_passes(const unsigned char* base, std::size_t advance, std::uint64_t passes,
            std::size_t groups, const unsigned char (*masks)[LANES][16],
            const std::uint16_t (*starts)[LANES], unsigned char* out)
{
    constexpr std::size_t R = Group::REGISTER;
    if constexpr (ONE) {
        for (std::uint64_t p = 0; p < passes; ++p, base += advance)
            for (std::size_t t = 0; t < groups; ++t, out += 3 * R)
                for (std::size_t r = 0; r < 3; ++r)
                    Group::lane_turn_one(base + starts[t][r * (R / 16)], masks[t][r * (R / 16)],
                                         out + r * R);
        return;
    }
    for (std::uint64_t p = 0; p < passes; ++p, base += advance)
        for (std::size_t t = 0; t < groups; ++t, out += 3 * R)
            for (std::size_t r = 0; r < 3; ++r) {
                const unsigned char* loads[R / 16];
                for (std::size_t l = 0; l < R / 16; ++l)
                    loads[l] = base + starts[t][r * (R / 16) + l];
                Group::lane_turn(loads, masks[t][r * (R / 16)], out + r * R);
            }
}

// A table of such groups, as GroupTable's: each lane's start, in bytes
// from the pass's first frame, and its shuffle.
template <typename Group>
struct LaneTable {
    static constexpr std::size_t W = 3;
    static constexpr std::size_t R = Group::REGISTER;
    static constexpr std::size_t LANES = 3 * R / 16;
    static constexpr std::size_t OUTPUTS = R;     // 16 for every 16 bytes of the register
    static constexpr std::size_t PAIRED = R / 16; // a register's lanes
    static constexpr std::size_t MOST = PERIOD_TABLE_BYTES / (LANES * (16 + sizeof(std::uint16_t)));

    const TripleLanes<LANES> lanes;
    Offset to_lane[LANES];
    alignas(64) unsigned char masks[MOST][LANES][16];
    std::uint16_t starts[MOST][LANES];
    // A register of two lanes touches (R + 2) / 3 + 1 outputs; where they
    // lie within one load, its second lane is shuffled from its first's
    // load, its indices moved on by the bytes between their starts. (The
    // second starts no earlier: where the first starts into its first
    // frame, the output after lies a frame on, before the second's.)
    const bool one_load;

    explicit LaneTable(Ratio r)
        : lanes(r.num, r.den, Group::CARRY_FLIP),
          one_load(PAIRED == 2 && within_one_load(r, (R + 2) / 3 + 1, W, 16))
    {
        for (std::size_t h = 0; h < LANES; ++h)
            to_lane[h] = Offset(lanes.first[h], r);
    }

    // Group t's lanes, from its first output `at` frames from the pass's
    // first, at fraction f: those that hold output `moved`, or all, and
    // where one load serves two, the second of a pair whose first is made.
    // A lane depends on the frames of its first output and the five after.
    void make(std::size_t t, std::size_t at, std::uint32_t f, std::size_t moved, std::uint32_t unit)
    {
        bool made = false; // lane h - 1, then h
        for (std::size_t h = 0; h < LANES; ++h) {
            const bool second = one_load && h % PAIRED == 1;
            const bool holds =
                moved >= OUTPUTS || (moved >= lanes.first[h] && moved <= lanes.first[h] + 5);
            made = holds || (second && made);
            if (!made)
                continue;
            std::size_t lane_at = at;
            std::uint32_t lane_f = f;
            to_lane[h].move(lane_at, lane_f, unit);
            const std::uint8_t skewed = lane_f >= lanes.next_from ? lanes.skew[h] : 0;
            starts[t][h] = static_cast<std::uint16_t>(lane_at * W + skewed);
            Group::lane_indices(lanes, h, lane_f, skewed, masks[t][h]);
            if (second)
                move_indices(masks[t][h], 16,
                             static_cast<std::size_t>(starts[t][h] - starts[t][h - 1]));
        }
    }

    [[gnu::always_inline]] void run(const unsigned char* base, std::size_t advance,
                                    std::uint64_t passes, std::size_t groups,
                                    unsigned char* out) const
    {
        if constexpr (PAIRED == 2) {
            if (one_load) {
                lane_passes<Group, true>(base, advance, passes, groups, masks, starts, out);
                return;
            }
        }
        lane_passes<Group, false>(base, advance, passes, groups, masks, starts, out);
    }
};

// Outputs from `pos` by such a table, as pick_period's: 0 where there is
// none (a period of too many groups) or the call makes too few passes.
// Group has REGISTER, its bytes (a group has 3 * REGISTER / 16 lanes);
// CARRY_FLIP, the flip of its Lanes' compares;
// lane_indices(lanes, h, f, skewed, mask), which writes lane h's shuffle
// for a first output at fraction f (in 1/unit), moved `skewed` bytes on;
// lane_turn(loads, masks, out), which writes a register from its lanes'
// loads (REGISTER / 16 of them) by their shuffles; and where a register
// is two lanes, lane_turn_one(load, masks, out), the same from the first
// lane's load alone.
template <typename Group>
[[gnu::always_inline]] inline std::size_t
pick_period_lanes(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                  std::uint32_t num, std::uint32_t unit, unsigned char* out, std::size_t room)
{
    using Table = LaneTable<Group>;
    constexpr std::size_t W = Table::W;
    constexpr std::size_t R = Table::R;
    constexpr std::size_t OUTPUTS = Table::OUTPUTS;
    constexpr std::size_t LOAD_FRAMES = 6;
    if (room < PERIOD_PASSES_MIN * OUTPUTS)
        return 0;
    const Pass pass = table_pass(num, unit, OUTPUTS, Table::MOST, true, room);
    const std::uint64_t outputs = pass.outputs;
    const std::uint64_t advance = pass.advance;
    if (advance == 0)
        return 0;
    const std::uint64_t span = pass_span(pass, num, unit);
    const std::uint64_t reach = span + LOAD_FRAMES;
    if (span * W + 2 > UINT16_MAX)
        return 0;
    // The outputs before a register's alignment (3 * 11 is 1 modulo 16
    // and 32).
    const std::size_t head = (R - reinterpret_cast<std::uintptr_t>(out) % R) % R * 11 % R;
    std::uint64_t passes = std::min<std::uint64_t>(room > head ? (room - head) / outputs : 0,
                                                   passes_in(frames, pos, reach, pass, num, unit));
    if (passes < PERIOD_PASSES_MIN)
        return 0;
    for (std::size_t i = 0; i < head; ++i, pos += num, out += W)
        std::memcpy(out, in + pos / unit * W, W);
    passes = std::min<std::uint64_t>((room - head) / outputs,
                                     passes_in(frames, pos, reach, pass, num, unit));
    const std::uint64_t made = passes * outputs;
    const std::size_t groups = static_cast<std::size_t>(outputs / OUTPUTS);
    const Ratio ratio{num, unit};
    Table table(ratio);
    const auto make = [&](std::size_t t, std::size_t at, std::uint32_t f, std::size_t moved) {
        table.make(t, at, f, moved, unit);
    };
    Crossings crossings(pos % unit, num, unit, pass);
    make_groups(pos % unit, ratio, OUTPUTS, groups, make);
    while (passes > 0) {
        const std::uint64_t alike =
            std::min(passes, crossings.passes_alike(pos % unit, num, unit, pass));
        table.run(in + pos / unit * W, advance * W, alike, groups, out);
        out += alike * outputs * W;
        pos += alike * outputs * num;
        passes -= alike;
        if (passes > 0)
            make_crossed(crossings, pos % unit, ratio, pass, OUTPUTS, groups, make);
    }
    return head + static_cast<std::size_t>(made);
}

} // namespace pointup

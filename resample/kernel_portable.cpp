// The portable pickers, the kernel of every CPU without a vector kernel and
// the tail of the vector kernels: for frames held long enough, each hold as
// 8-byte stores of the frame; for steps near one, stretches of input copied
// whole; else, and at the ends, plain loops over frames. A ratio's pickers
// share the holds and place their plain loop's outputs eight at a time.
#include "kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pointup {

namespace {

// How many outputs from `pos` on lie inside the input and fit the room.
std::size_t outputs_left(std::size_t frames, std::uint64_t pos, std::uint32_t step,
                         std::size_t room)
{
    const std::uint64_t end = std::uint64_t{frames} * ONE;
    if (pos >= end)
        return 0;
    const std::uint64_t left = (end - pos + step - 1) / step;
    return left < room ? static_cast<std::size_t>(left) : room;
}

// One-byte frames, eight gathered into one word, which takes one store
// instead of eight. This loop and the next stay out of line: inlined into
// the pickers by step, they compiled into slower loops (as measured).
[[gnu::noinline]] std::size_t pick_bytes(const unsigned char* in, std::size_t frames,
                                         std::uint64_t& pos, std::uint32_t step,
                                         std::size_t /*frame*/, unsigned char* out,
                                         std::size_t room)
{
    const std::size_t count = outputs_left(frames, pos, step, room);
    // The position lives in a local: were it read through `pos`, every byte
    // stored could alias it and the compiler would reload it each time.
    std::uint64_t p = pos;
    const std::uint64_t s = step;
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= count; k += 8, p += 8 * s) {
            const std::uint64_t word = std::uint64_t{in[p >> 16]} |
                                       std::uint64_t{in[(p + s) >> 16]} << 8 |
                                       std::uint64_t{in[(p + 2 * s) >> 16]} << 16 |
                                       std::uint64_t{in[(p + 3 * s) >> 16]} << 24 |
                                       std::uint64_t{in[(p + 4 * s) >> 16]} << 32 |
                                       std::uint64_t{in[(p + 5 * s) >> 16]} << 40 |
                                       std::uint64_t{in[(p + 6 * s) >> 16]} << 48 |
                                       std::uint64_t{in[(p + 7 * s) >> 16]} << 56;
            std::memcpy(out + k, &word, sizeof word);
        }
    }
    for (; k < count; ++k, p += s)
        out[k] = in[p >> 16];
    pos = p;
    return count;
}

// Frames of W bytes, a fixed-size copy each; W = 0 takes the width given.
template <std::size_t W>
[[gnu::noinline]] std::size_t pick_frames(const unsigned char* in, std::size_t frames,
                                          std::uint64_t& pos, std::uint32_t step, std::size_t frame,
                                          unsigned char* out, std::size_t room)
{
    const std::size_t w = W != 0 ? W : frame;
    const std::size_t count = outputs_left(frames, pos, step, room);
    std::uint64_t p = pos;
    for (std::size_t k = 0; k < count; ++k, p += step)
        std::memcpy(out + k * w, in + static_cast<std::size_t>(p >> 16) * w, w);
    pos = p;
    return count;
}

// Three-byte frames, each output written as one 4-byte store whose last
// byte the next output overwrites (a 3-byte copy is a 2-byte and a 1-byte
// store), read as 4 bytes where a byte follows the frame in the input; the
// last output and those of the input's last frame as 3 bytes.
[[gnu::noinline]] std::size_t pick_triples(const unsigned char* in, std::size_t frames,
                                           std::uint64_t& pos, std::uint32_t step,
                                           std::size_t /*frame*/, unsigned char* out,
                                           std::size_t room)
{
    const std::size_t count = outputs_left(frames, pos, step, room);
    const std::size_t wide = frames == 0 || count == 0
                                 ? 0
                                 : std::min(outputs_left(frames - 1, pos, step, room), count - 1);
    std::uint64_t p = pos;
    std::size_t k = 0;
    for (; k < wide; ++k, p += step) {
        std::uint32_t v = 0;
        std::memcpy(&v, in + static_cast<std::size_t>(p >> 16) * 3, sizeof v);
        std::memcpy(out + k * 3, &v, sizeof v);
    }
    for (; k < count; ++k, p += step)
        std::memcpy(out + k * 3, in + static_cast<std::size_t>(p >> 16) * 3, 3);
    pos = p;
    return count;
}

// The plain loop for W-byte frames: the gathering one for single bytes.
template <std::size_t W>
std::size_t pick_exact(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       std::uint32_t step, unsigned char* out, std::size_t room)
{
    if constexpr (W == 1)
        return pick_bytes(in, frames, pos, step, 1, out, room);
    else if constexpr (W == 3)
        return pick_triples(in, frames, pos, step, 3, out, room);
    else
        return pick_frames<W>(in, frames, pos, step, W, out, room);
}

void store8(unsigned char* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// The 8-byte words of the W-byte frame at `p` over and over, as they lie in
// memory whatever the byte order: one word for W of 1, 2, 4 or 8, each lane
// of the product the frame; three in turn for 3-byte frames, whose pattern
// repeats every 24 bytes (built on little-endian CPUs only), read as 4
// bytes where `more` says a byte follows the frame.
template <std::size_t W>
struct Repeated {
    std::uint64_t word[W == 3 ? 3 : 1];

    explicit Repeated(const unsigned char* p, bool more = false)
    {
        if constexpr (W == 8) {
            std::memcpy(word, p, W);
        } else if constexpr (W == 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, p, W);
            word[0] = static_cast<std::uint64_t>(v) * 0x0000000100000001U;
        } else if constexpr (W == 3) {
            // A 3-byte copy into a word would go through memory, and the
            // word's load wait on its two narrower stores.
            std::uint64_t v = 0;
            if (more) {
                std::uint32_t four = 0;
                std::memcpy(&four, p, sizeof four);
                v = four & 0xFFFFFFU;
            } else {
                std::uint16_t low = 0;
                std::memcpy(&low, p, sizeof low);
                v = low | std::uint64_t{p[2]} << 16;
            }
            // Bytes abcabcab, then cabcabca and bcabcabc: each word is the
            // one before 2 bytes on (8 is 2 modulo 3), its top two bytes
            // the two 4 below them.
            word[0] = v * 0x0001000001000001U;
            word[1] = word[0] >> 16 | word[0] << 32;
            word[2] = word[1] >> 16 | word[1] << 32;
        } else if constexpr (W == 2) {
            std::uint16_t v = 0;
            std::memcpy(&v, p, W);
            word[0] = static_cast<std::uint64_t>(v) * 0x0001000100010001U;
        } else {
            word[0] = static_cast<std::uint64_t>(*p) * 0x0101010101010101U;
        }
    }
};

// Writes `words` (or WORDS, when not 0) 8-byte words of `r` at `to`.
template <std::size_t WORDS, std::size_t W>
void store_words(unsigned char* to, const Repeated<W>& r, std::size_t words)
{
    constexpr std::size_t TURN = W == 3 ? 3 : 1;
    if constexpr (WORDS == 0) {
        for (std::size_t b = 0; b < words; ++b)
            store8(to + 8 * b, r.word[b % TURN]);
    } else {
        for (std::size_t b = 0; b < WORDS; ++b)
            store8(to + 8 * b, r.word[b % TURN]);
    }
}

// Frames in a block of the closed-form hold.
constexpr std::size_t BLOCK = 8;

// Where the frames of a block start, from the first's offset o: with
// unit = whole * step + rest and b * rest = q_b * step + r_b, frame b of the
// block starts c_b = b * whole + q_b outputs after frame 0, one more where
// o < r_b; frame BLOCK is the next block's first. No frame's start waits
// for another's, and only o moves on from block to block:
// o' = o - r_BLOCK, plus step where o < r_BLOCK.
struct BlockStarts {
    std::uint32_t c[BLOCK + 1];
    std::uint32_t r[BLOCK + 1];

    BlockStarts(std::uint32_t unit, std::uint32_t step)
    {
        const std::uint64_t whole = unit / step;
        const std::uint64_t rest = unit % step;
        for (std::uint64_t b = 0; b <= BLOCK; ++b) {
            c[b] = static_cast<std::uint32_t>(b * whole + b * rest / step);
            r[b] = static_cast<std::uint32_t>(b * rest % step);
        }
    }
};

// Holds of whole or whole + 1 frames from `pos` on (in 1/unit of a frame,
// where every frame starts at an offset below `step`), each frame written
// as WORDS 8-byte words of it (0: `words`), the longest hold's count, so
// that the loop never changes its count; what a shorter hold spills, the
// next overwrites. Blocks of BLOCK frames are placed in closed form; the
// rest one by one. Stops while the room still holds those words.
template <std::size_t W, std::size_t WORDS>
std::size_t hold_in_words(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                          std::uint32_t step, std::uint32_t unit, unsigned char* out,
                          std::size_t room, std::size_t words)
{
    const std::size_t margin = (words * 8 + W - 1) / W;
    const std::uint32_t whole = unit / step;
    const std::uint32_t rest = unit % step;
    auto at = static_cast<std::size_t>(pos / unit);
    auto offset = static_cast<std::uint32_t>(pos % unit);
    std::size_t made = 0;
    // A block writes at most c_BLOCK + 1 outputs and its last frame's words;
    // it reads its 3-byte frames as 4 bytes, and so leaves one after it.
    // The blocks' starts (two divisions a frame) are made only where one
    // fits: the tail of a vector kernel's call seldom holds one.
    const std::size_t block_room =
        static_cast<std::size_t>(BLOCK * whole + std::uint64_t{BLOCK} * rest / step) + 1 + margin;
    constexpr std::size_t AFTER = W == 3 ? 1 : 0;
    if (at + BLOCK + AFTER <= frames && room >= block_room) {
        const BlockStarts blocks(unit, step);
        for (; at + BLOCK + AFTER <= frames && room - made >= block_room; at += BLOCK) {
            unsigned char* to = out + made * W;
            // In order, so that each frame's words overwrite what the one
            // before spilled.
            for (std::size_t b = 0; b < BLOCK; ++b) {
                const std::uint32_t start = blocks.c[b] + (offset < blocks.r[b] ? 1 : 0);
                store_words<WORDS>(to + start * W, Repeated<W>(in + (at + b) * W, true), words);
            }
            const bool carry = offset < blocks.r[BLOCK];
            made += blocks.c[BLOCK] + (carry ? 1 : 0);
            offset = offset - blocks.r[BLOCK] + (carry ? step : 0);
        }
    }
    for (; at < frames && room - made >= margin; ++at) {
        // 1 where the offset lies below `rest`: both are below 2^31, so the
        // difference wraps to a top bit exactly then. whole * step is
        // unit - rest, which gives the next offset without a multiply.
        const std::uint32_t longer = (offset - rest) >> 31;
        store_words<WORDS>(out + made * W, Repeated<W>(in + at * W), words);
        made += whole + longer;
        offset = offset - rest + (step & (0U - longer));
    }
    pos = std::uint64_t{at} * unit + offset;
    return made;
}

// Each frame held `whole` or `whole + 1` times, written as 8-byte words of
// it; `one_by_one(pos, out, room)` is the plain loop of the rule, for the
// hold a start inside one finishes and for the end.
template <std::size_t W, typename OneByOne>
std::size_t hold_words(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       std::uint32_t step, std::uint32_t unit, unsigned char* out, std::size_t room,
                       OneByOne one_by_one)
{
    std::size_t made = 0;
    // A tail that starts inside a hold finishes it first, one by one; from
    // then on every frame starts at an offset below `step`.
    const auto inside = static_cast<std::uint32_t>(pos % unit);
    if (inside >= step) {
        const std::uint32_t left = (unit - inside + step - 1) / step;
        made = one_by_one(pos, out, left < room ? left : room);
    }
    const std::size_t words = ((unit / step + 1) * W + 7) / 8;
    unsigned char* to = out + made * W;
    const std::size_t left = room - made;
    if (words == 1)
        made += hold_in_words<W, 1>(in, frames, pos, step, unit, to, left, words);
    else if (words == 2)
        made += hold_in_words<W, 2>(in, frames, pos, step, unit, to, left, words);
    else if (words == 3)
        made += hold_in_words<W, 3>(in, frames, pos, step, unit, to, left, words);
    else
        made += hold_in_words<W, 0>(in, frames, pos, step, unit, to, left, words);
    return made + one_by_one(pos, out + made * W, room - made);
}

// hold_words in 16.16.
template <std::size_t W>
std::size_t hold_words(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       std::uint32_t step, unsigned char* out, std::size_t room)
{
    return hold_words<W>(in, frames, pos, step, ONE, out, room,
                         [&](std::uint64_t& p, unsigned char* to, std::size_t n) {
                             return pick_exact<W>(in, frames, p, step, to, n);
                         });
}

void copy8(unsigned char* to, const unsigned char* from)
{
    std::uint64_t v = 0;
    std::memcpy(&v, from, sizeof v);
    store8(to, v);
}

// Steps near one (in 1/unit of a frame), d = unit - step: every frame is held once, and where the
// fraction f of an output lies below d, the next output takes the same
// frame again. A stretch from an output whose f lies in [step, ONE) (the one
// after such a repeat) is m + 1 frames of input in order, m = f / d of
// them moved on from, and the next stretch starts at its last frame. With
// unit = q * d + r, m is q - 1 or q: q where f >= unit - r. In terms of
// g = f - step, in [0, d), that is g + r >= d, and the next stretch's g is
// (g + r) mod d: no divide, and no multiply on the chain from stretch to stretch.
// Each stretch is copied as WORDS 8-byte words (0: memcpy of its own length);
// what a shorter stretch spills, the next overwrites.
template <std::size_t W, std::size_t WORDS>
std::size_t copy_stretch_words(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                               std::uint32_t step, std::uint32_t unit, unsigned char* out,
                               std::size_t room)
{
    const std::uint32_t d = unit - step;
    const std::uint32_t q = unit / d;
    const std::uint32_t r = unit % d;
    auto at = static_cast<std::size_t>(pos / unit);
    auto g = static_cast<std::uint32_t>(pos % unit) - step;
    std::size_t made = 0;
    if constexpr (WORDS == 0) {
        // Long stretches, each copied to its length, and so checked one by one.
        for (;;) {
            const std::uint32_t t = g + r;
            const bool longer = t >= d;
            const std::size_t m = q - 1 + longer;
            if (at + m + 1 > frames || made + m + 1 > room)
                break;
            std::memcpy(out + made * W, in + at * W, (m + 1) * W);
            g = longer ? t - d : t;
            made += m + 1;
            at += m;
        }
    } else {
        // The frames each stretch's words read and write.
        constexpr std::size_t span = (WORDS * 8 + W - 1) / W;
        while (at + span <= frames && made + span <= room) {
            // Stretches that surely fit: each moves on at most q frames of input
            // and q + 1 of output.
            std::size_t n = std::min((frames - span - at) / q, (room - span - made) / (q + 1)) + 1;
            const unsigned char* from = in + at * W;
            unsigned char* to = out + made * W;
            for (; n > 0; --n) {
                const std::uint32_t t = g + r;
                const bool longer = t >= d;
                g = longer ? t - d : t;
                const std::size_t m = q - 1 + longer;
                for (std::size_t b = 0; b < WORDS; ++b)
                    copy8(to + 8 * b, from + 8 * b);
                from += m * W;
                to += (m + 1) * W;
            }
            at = static_cast<std::size_t>(from - in) / W;
            made = static_cast<std::size_t>(to - out) / W;
        }
    }
    pos = std::uint64_t{at} * unit + g + step;
    return made;
}

// Stretches of input copied whole, for the steps near one that pick_by_step
// and pick_by_ratio send; `one_by_one(pos, out, room)` is the plain loop.
template <std::size_t W, typename OneByOne>
std::size_t copy_stretches(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                           std::uint32_t step, std::uint32_t unit, unsigned char* out,
                           std::size_t room, OneByOne one_by_one)
{
    std::size_t made = 0;
    // An output inside a stretch finishes the stretch one by one first: f / d + 1
    // outputs, the last of them the repeat.
    const std::uint32_t d = unit - step;
    if (const auto f = static_cast<std::uint32_t>(pos % unit); f < step) {
        const std::uint32_t left = f / d + 1;
        made = one_by_one(pos, out, left < room ? left : room);
    }
    if (pos % unit >= step) {
        const std::size_t words = ((unit / d + 1) * W + 7) / 8;
        unsigned char* to = out + made * W;
        const std::size_t left = room - made;
        switch (words) {
        case 1:
            made += copy_stretch_words<W, 1>(in, frames, pos, step, unit, to, left);
            break;
        case 2:
            made += copy_stretch_words<W, 2>(in, frames, pos, step, unit, to, left);
            break;
        case 3:
            made += copy_stretch_words<W, 3>(in, frames, pos, step, unit, to, left);
            break;
        case 4:
            made += copy_stretch_words<W, 4>(in, frames, pos, step, unit, to, left);
            break;
        default:
            made += copy_stretch_words<W, 0>(in, frames, pos, step, unit, to, left);
            break;
        }
    }
    return made + one_by_one(pos, out + made * W, room - made);
}

// copy_stretches in 16.16.
template <std::size_t W>
std::size_t copy_stretches(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                           std::uint32_t step, unsigned char* out, std::size_t room)
{
    return copy_stretches<W>(in, frames, pos, step, ONE, out, room,
                             [&](std::uint64_t& p, unsigned char* to, std::size_t n) {
                                 return pick_exact<W>(in, frames, p, step, to, n);
                             });
}

// Each frame held exactly twice (a step of 1/2): 4 bytes of input make 8 of
// output, each W-byte unit of the word loaded written twice. In terms of
// the value loaded, unit j goes to units 2j and 2j + 1, whatever the byte
// order.
template <std::size_t W>
std::size_t hold_twice(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       unsigned char* out, std::size_t room)
{
    constexpr std::uint32_t HALF = ONE / 2;
    constexpr std::size_t UNITS = 4 / W;
    std::size_t made = 0;
    // Half way through a frame: its second output first.
    if (pos % ONE != 0)
        made = pick_exact<W>(in, frames, pos, HALF, out, room > 0 ? 1 : 0);
    if (pos % ONE == 0) {
        auto at = static_cast<std::size_t>(pos / ONE);
        for (; at + UNITS <= frames && room - made >= 2 * UNITS; at += UNITS, made += 2 * UNITS) {
            std::uint32_t x = 0;
            std::memcpy(&x, in + at * W, sizeof x);
            std::uint64_t v = (std::uint64_t{x} | std::uint64_t{x} << 16) & 0x0000FFFF0000FFFFU;
            if constexpr (W == 1) {
                v = (v | v << 8) & 0x00FF00FF00FF00FFU;
                v |= v << 8;
            } else {
                v |= v << 16;
            }
            store8(out + made * W, v);
        }
        pos = std::uint64_t{at} * ONE;
    }
    return made + pick_exact<W>(in, frames, pos, HALF, out + made * W, room - made);
}

// The least q = ONE / (ONE - step) at which stretches of input beat the plain
// loop, as measured: 3 for frames of up to 4 bytes, 8 for frames of 8,
// whose plain loop takes one word per output.
template <std::size_t W>
constexpr std::uint32_t COPY_STRETCHES_FROM = W < 8 ? 3 : 8;

// Whether W-byte frames have holds of words: 3-byte frames' words are built
// on little-endian CPUs alone.
template <std::size_t W>
constexpr bool HOLDS_IN_WORDS = W != 3 || std::endian::native == std::endian::little;

// By step: frames held 3 times or more as holds of words, frames of 1 or 2
// bytes held exactly twice as spread words; steps near one as stretches of
// input; else the plain loop. (As measured: other holds shorter than 3 gain
// nothing from holds of words.)
template <std::size_t W>
std::size_t pick_by_step(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                         std::uint32_t step, std::size_t /*frame*/, unsigned char* out,
                         std::size_t room)
{
    if constexpr (HOLDS_IN_WORDS<W>) {
        if (step <= ONE / 3)
            return hold_words<W>(in, frames, pos, step, out, room);
    }
    if constexpr (W <= 2) {
        if (step == ONE / 2)
            return hold_twice<W>(in, frames, pos, out, room);
    }
    if (ONE - step <= ONE / COPY_STRETCHES_FROM<W>)
        return copy_stretches<W>(in, frames, pos, step, out, room);
    return pick_exact<W>(in, frames, pos, step, out, room);
}

// Where a ratio's outputs lie in blocks of eight: output b of a block lies
// c_b = floor(b * num / den) frames after the block's first, one more where
// the first's fraction f reaches from_b = den - (b * num mod den). No
// output's frame waits for another's; only the frame and f move on from
// block to block.
struct OutputStarts {
    std::size_t c[BLOCK + 1];
    std::uint32_t from[BLOCK + 1];
    std::uint32_t den;

    explicit OutputStarts(Ratio r) : c{}, from{}, den(r.den)
    {
        for (std::size_t b = 0; b <= BLOCK; ++b) {
            const std::uint64_t at = b * std::uint64_t{r.num};
            c[b] = static_cast<std::size_t>(at / r.den);
            from[b] = static_cast<std::uint32_t>(r.den - at % r.den);
        }
    }

    // The frame of output b from one at frame `at`, fraction f.
    std::size_t frame_of(std::size_t at, std::uint32_t f, std::size_t b) const
    {
        return at + c[b] + (f >= from[b] ? 1 : 0);
    }

    // Moves the frame and fraction on by b outputs.
    void move(std::size_t& at, std::uint32_t& f, std::size_t b) const
    {
        const bool carry = f >= from[b];
        at += c[b] + (carry ? 1 : 0);
        f = carry ? f - from[b] : f + (den - from[b]);
    }
};

// A block of eight outputs of W-byte frames (0: `w` bytes), single bytes
// gathered into one word.
template <std::size_t W>
void ratio_block(const unsigned char* in, std::size_t at, std::uint32_t f, const OutputStarts& s,
                 std::size_t w, unsigned char* out)
{
    if constexpr (W == 1 && std::endian::native == std::endian::little) {
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < BLOCK; ++b)
            word |= std::uint64_t{in[s.frame_of(at, f, b)]} << (8 * b);
        store8(out, word);
    } else if constexpr (W == 3) {
        // 4-byte loads and stores, each spilling a byte the next overwrites:
        // the caller leaves an output after the block, and a byte after its
        // frames.
        for (std::size_t b = 0; b < BLOCK; ++b) {
            std::uint32_t v = 0;
            std::memcpy(&v, in + s.frame_of(at, f, b) * 3, sizeof v);
            std::memcpy(out + b * 3, &v, sizeof v);
        }
    } else {
        for (std::size_t b = 0; b < BLOCK; ++b)
            std::memcpy(out + b * w, in + s.frame_of(at, f, b) * w, w);
    }
}

// A ratio's outputs in blocks of eight, the rest one by one. W = 0 takes
// the width given.
template <std::size_t W>
[[gnu::noinline]] std::size_t ratio_frames(const unsigned char* in, std::size_t frames,
                                           std::uint64_t& pos, Ratio r, std::size_t frame,
                                           unsigned char* out, std::size_t room)
{
    const std::size_t w = W != 0 ? W : frame;
    const std::uint64_t end = std::uint64_t{frames} * r.den;
    if (pos >= end)
        return 0;
    const std::uint64_t left = (end - pos + r.num - 1) / r.num;
    const std::size_t count = left < room ? static_cast<std::size_t>(left) : room;
    const OutputStarts starts(r);
    auto at = static_cast<std::size_t>(pos / r.den);
    auto f = static_cast<std::uint32_t>(pos % r.den);
    std::size_t k = 0;
    // Three-byte blocks spill a byte past their last output and read one
    // past their last frame: they stop short of the end of both.
    const std::size_t spill = W == 3 ? 1 : 0;
    for (; k + BLOCK + spill <= count && at + starts.c[BLOCK] + 3 * spill <= frames; k += BLOCK) {
        ratio_block<W>(in, at, f, starts, w, out + k * w);
        starts.move(at, f, BLOCK);
    }
    for (; k < count; ++k) {
        std::memcpy(out + k * w, in + at * w, w);
        starts.move(at, f, 1);
    }
    pos = std::uint64_t{at} * r.den + f;
    return count;
}

// By ratio: frames held 3 times or more as holds of words, and ratios near
// one as stretches of input, as in 16.16; else outputs in blocks of eight.
template <std::size_t W>
std::size_t pick_by_ratio(const unsigned char* in, std::size_t frames, std::uint64_t& pos, Ratio r,
                          std::size_t frame, unsigned char* out, std::size_t room)
{
    if constexpr (W == 1 || W == 2 || W == 3 || W == 4 || W == 8) {
        const auto one_by_one = [&](std::uint64_t& p, unsigned char* to, std::size_t n) {
            return ratio_frames<W>(in, frames, p, r, W, to, n);
        };
        if constexpr (HOLDS_IN_WORDS<W>) {
            if (std::uint64_t{r.num} * 3 <= r.den)
                return hold_words<W>(in, frames, pos, r.num, r.den, out, room, one_by_one);
        }
        if (r.num < r.den && std::uint64_t{r.den - r.num} * COPY_STRETCHES_FROM<W> <= r.den)
            return copy_stretches<W>(in, frames, pos, r.num, r.den, out, room, one_by_one);
    }
    return ratio_frames<W>(in, frames, pos, r, frame, out, room);
}

} // namespace

PickFn portable_picker(std::size_t frame)
{
    switch (frame) {
    case 1:
        return pick_by_step<1>;
    case 2:
        return pick_by_step<2>;
    case 3:
        return pick_by_step<3>;
    case 4:
        return pick_by_step<4>;
    case 6:
        return pick_frames<6>;
    case 8:
        return pick_by_step<8>;
    default:
        return pick_frames<0>;
    }
}

RatioPickFn portable_ratio_picker(std::size_t frame)
{
    switch (frame) {
    case 1:
        return pick_by_ratio<1>;
    case 2:
        return pick_by_ratio<2>;
    case 3:
        return pick_by_ratio<3>;
    case 4:
        return pick_by_ratio<4>;
    case 6:
        return pick_by_ratio<6>;
    case 8:
        return pick_by_ratio<8>;
    default:
        return pick_by_ratio<0>;
    }
}

std::size_t vector_groups(std::size_t frames, std::uint64_t pos, std::uint32_t step,
                          std::uint32_t unit, std::uint32_t ahead, std::size_t room,
                          std::size_t per_group, std::size_t load_frames)
{
    const std::uint64_t reach =
        static_cast<std::uint64_t>(ahead) * step + static_cast<std::uint64_t>(load_frames) * unit;
    const std::uint64_t end = std::uint64_t{frames} * unit;
    if (end < reach)
        return 0;
    const std::uint64_t last = end - reach;
    if (pos > last)
        return 0;
    const std::uint64_t per = std::uint64_t{per_group} * step;
    const std::uint64_t by_input = (last - pos) / per + 1;
    const std::size_t by_room = room / per_group;
    return by_input < by_room ? static_cast<std::size_t>(by_input) : by_room;
}

} // namespace pointup

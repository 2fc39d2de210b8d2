// The rule every engine is held to, in exact integer arithmetic: for N >= 1
// input frames there are ceil(N * 65536 / step) output frames, and output
// frame i is input frame floor(i * step / 65536); and the one comparison of
// bytes that every test uses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The rule over frames of `frame` bytes; a partial frame at the end of
// `input` is no frame.
inline Bytes closed_form(const Bytes& input, std::int64_t step, std::size_t frame = 1)
{
    const auto n = static_cast<std::int64_t>(input.size() / frame);
    const std::int64_t count = (n * 65536 + step - 1) / step;
    Bytes out(static_cast<std::size_t>(count) * frame);
    unsigned char* to = out.data();
    const unsigned char* in = input.data();
    for (std::int64_t i = 0; i < count; ++i, to += frame)
        std::memcpy(to, in + static_cast<std::size_t>(i * step / 65536) * frame, frame);
    return out;
}

// The exact rule over frames of `frame` bytes: N input frames give
// ceil(N * to / from) outputs, output i being input frame
// floor(i * from / to).
inline Bytes exact_form(const Bytes& input, std::int64_t from, std::int64_t to,
                        std::size_t frame = 1)
{
    const auto n = static_cast<std::int64_t>(input.size() / frame);
    const std::int64_t count = (n * to + from - 1) / from;
    Bytes out(static_cast<std::size_t>(count) * frame);
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(out.data() + static_cast<std::size_t>(i) * frame,
                    input.data() + static_cast<std::size_t>(i * from / to) * frame, frame);
    return out;
}

// floor(from * 65536 / to) for positive rates.
inline std::int64_t exact_step(std::int64_t from, std::int64_t to)
{
    return from * 65536 / to;
}

// Every byte value, in an order where neighbours differ.
inline Bytes all_values(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 151 + 13);
    return b;
}

// How many outputs the first `m` input frames determine: those whose
// position lies before frame m.
inline std::int64_t determined(std::int64_t m, std::int64_t step)
{
    return (m * 65536 + step - 1) / step;
}

// A generator whose sequence is the same with every standard library.
struct SplitMix {
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = state += 0x9E3779B97F4A7C15;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    // Uniform enough in [lo, hi] for picking test cases.
    std::int64_t in(std::int64_t lo, std::int64_t hi)
    {
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
};

// Random bytes from a fixed seed.
inline Bytes random_bytes(std::size_t n, std::uint64_t seed)
{
    SplitMix rng{seed};
    Bytes b(n);
    std::generate(b.begin(), b.end(), [&rng] { return static_cast<unsigned char>(rng.next()); });
    return b;
}

// Equal bytes, or the sizes and the first index where they differ, with
// what was got and what was wanted there.
inline testing::AssertionResult same_bytes(const char* got_text, const char* wanted_text,
                                           const Bytes& got, const Bytes& wanted)
{
    if (got == wanted)
        return testing::AssertionSuccess();
    const std::size_t n = std::min(got.size(), wanted.size());
    std::size_t i = 0;
    while (i < n && got[i] == wanted[i])
        ++i;
    testing::AssertionResult r = testing::AssertionFailure();
    r << got_text << " differs from " << wanted_text << ": sizes " << got.size() << " and "
      << wanted.size();
    if (i < n)
        r << ", first difference at byte " << i << ": got " << int{got[i]} << ", wanted "
          << int{wanted[i]};
    else
        r << ", equal up to byte " << n;
    return r;
}

#define EXPECT_BYTES(got, wanted) EXPECT_PRED_FORMAT2(same_bytes, got, wanted)

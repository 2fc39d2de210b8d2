// The rule every engine is held to, in exact integer arithmetic: for N >= 1
// input samples there are ceil(N * 65536 / step) output samples, and output
// sample i is input sample floor(i * step / 65536).
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes closed_form(const Bytes& input, std::int64_t step)
{
    const auto n = static_cast<std::int64_t>(input.size());
    const std::int64_t count = (n * 65536 + step - 1) / step;
    Bytes out(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = input[static_cast<std::size_t>(i * step / 65536)];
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

// How many outputs the first `m` input samples determine: those whose
// position lies before sample m.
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

#include "model.hpp"
#include "resample.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr std::int32_t INT32_MAX_ = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_MIN_ = std::numeric_limits<std::int32_t>::min();

Bytes resample(const Bytes& input, std::int32_t step)
{
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(in && out);
    if (!input.empty()) {
        EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
    }
    std::rewind(in);
    resample_point(in, out, step);
    EXPECT_FALSE(std::ferror(in) || std::ferror(out));
    EXPECT_TRUE(std::feof(in) || !step_supported(step));
    const long size = std::ftell(out);
    Bytes result(static_cast<std::size_t>(size));
    std::rewind(out);
    if (size > 0) {
        EXPECT_EQ(std::fread(result.data(), 1, result.size(), out), result.size());
    }
    std::fclose(in);
    std::fclose(out);
    return result;
}

TEST(ResamplePoint, WorkedExamples)
{
    const std::int32_t two_to_three = compute_step(2, 3);
    struct Case {
        std::int32_t step;
        Bytes input;
        Bytes expected;
    } cases[] = {
        {compute_step(1, 2), {'a', 'b'}, {'a', 'a', 'b', 'b'}},
        // The truncated step runs slightly slow: exact arithmetic would give
        // a, a, b, c, c and a, a, b.
        {two_to_three, {'a', 'b', 'c'}, {'a', 'a', 'b', 'b', 'c'}},
        {two_to_three, {'a', 'b'}, {'a', 'a', 'b', 'b'}},
        {compute_step(8000, 8000), {0, 255, 128}, {0, 255, 128}},
        {compute_step(1, 65536), {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resample(c.input, c.step), c.expected) << "step " << c.step;
}

TEST(ResamplePoint, OneToMaxHoldsEachSample65536Times)
{
    const Bytes out = resample({7, 0, 255}, compute_step(1, 65536));
    ASSERT_EQ(out.size(), 3u * 65536);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], (Bytes{7, 0, 255}[i / 65536])) << i;
}

struct StepCase {
    std::int32_t step;
    std::size_t length;
};

class ClosedForm : public testing::TestWithParam<StepCase> {};

TEST_P(ClosedForm, MatchesTheRule)
{
    const Bytes input = all_values(GetParam().length);
    EXPECT_EQ(resample(input, GetParam().step), closed_form(input, GetParam().step));
}

std::vector<StepCase> step_cases()
{
    std::vector<std::int32_t> steps{65536, 65535, 32768, 32769, 2, 1,
                                    static_cast<std::int32_t>(exact_step(2, 3)),
                                    static_cast<std::int32_t>(exact_step(8000, 44100)),
                                    static_cast<std::int32_t>(exact_step(44100, 48000))};
    std::mt19937 rng(20261222);
    for (int i = 0; i < 8; ++i)
        steps.push_back(std::uniform_int_distribution<std::int32_t>(1, 65536)(rng));
    std::vector<StepCase> cases;
    for (std::int32_t step : steps)
        for (std::size_t length : {0, 1, 2, 3, 4099})
            // Keeps the output of the smallest steps to a few megabytes.
            if (static_cast<std::int64_t>(length) * 65536 / step <= 8 << 20)
                cases.push_back({step, length});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, ClosedForm, testing::ValuesIn(step_cases()),
                         [](const testing::TestParamInfo<StepCase>& p) {
                             return "step" + std::to_string(p.param.step) + "_len" +
                                    std::to_string(p.param.length);
                         });

TEST(ResamplePoint, StepOutsideTheRangeWritesNothing)
{
    for (std::int32_t step : {0, -1, -65536, 65537, 131072, INT32_MAX_, INT32_MIN_})
        EXPECT_TRUE(resample(all_values(10), step).empty()) << "step " << step;
}

TEST(ComputeStep, EqualsTheExactFloorInsideTheRange)
{
    struct Pair {
        std::int32_t from, to;
    } pairs[] = {{1, 1},          {1, 65536},        {2, 3},
                 {8000, 44100},   {44100, 48000},    {11025, 44100},
                 {32768, INT32_MAX_}, {INT32_MAX_, INT32_MAX_}, {INT32_MAX_ - 1, INT32_MAX_},
                 {65535, 65536},  {3, 196607}};
    for (const Pair& p : pairs) {
        ASSERT_TRUE(rates_supported(p.from, p.to));
        EXPECT_EQ(compute_step(p.from, p.to), exact_step(p.from, p.to)) << p.from << " " << p.to;
    }
    std::mt19937 rng(42);
    for (int i = 0; i < 100000; ++i) {
        const auto from = std::uniform_int_distribution<std::int32_t>(1, INT32_MAX_)(rng);
        const std::int64_t max_to = std::min<std::int64_t>(std::int64_t{from} * 65536, INT32_MAX_);
        const auto to = static_cast<std::int32_t>(
            std::uniform_int_distribution<std::int64_t>(from, max_to)(rng));
        ASSERT_EQ(compute_step(from, to), exact_step(from, to)) << from << " " << to;
    }
}

TEST(ComputeStep, RatesInsideTheRuleGiveSupportedSteps)
{
    EXPECT_TRUE(rates_supported(1, 65536));
    EXPECT_FALSE(rates_supported(1, 65537));
    EXPECT_TRUE(rates_supported(44100, 44100));
    EXPECT_FALSE(rates_supported(44101, 44100));
    EXPECT_FALSE(rates_supported(0, 44100));
    EXPECT_FALSE(rates_supported(-8000, 44100));
    EXPECT_FALSE(rates_supported(-1, -1));
    EXPECT_TRUE(rates_supported(32768, INT32_MAX_));
    EXPECT_FALSE(rates_supported(32767, INT32_MAX_));
}

TEST(ComputeStep, PairsBeyondThirtyTwoBitsGiveZero)
{
    struct Pair {
        std::int32_t from, to;
        std::int32_t expected;
    } pairs[] = {{1, 0, 0},           {0, 0, 0},        {INT32_MIN_, 0, 0},
                 {INT32_MAX_, 1, 0},  {INT32_MIN_, 1, 0}, {32768, 1, 0},
                 {32767, 1, 32767 * 65536}, {-32768, 1, INT32_MIN_}, {0, 44100, 0},
                 {3, 1, 196608},     {-1, 2, -32768}};
    for (const Pair& p : pairs)
        EXPECT_EQ(compute_step(p.from, p.to), p.expected) << p.from << " " << p.to;
}

} // namespace

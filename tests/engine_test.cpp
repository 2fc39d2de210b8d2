#include "bytewise.hpp"
#include "model.hpp"
#include "resample.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr std::int32_t INT32_MAX_ = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_MIN_ = std::numeric_limits<std::int32_t>::min();

using Engine = void (*)(std::FILE*, std::FILE*, std::int32_t);

struct NamedEngine {
    const char* name;
    Engine run;
};

const NamedEngine ENGINES[] = {
    {"block", resample_point},
    {"portable", resample_point_portable},
    {"bytewise", resample_bytewise},
};

Bytes read_all(std::FILE* f)
{
    const long size = std::ftell(f);
    Bytes result(static_cast<std::size_t>(size));
    std::rewind(f);
    if (size > 0) {
        EXPECT_EQ(std::fread(result.data(), 1, result.size(), f), result.size());
    }
    return result;
}

Bytes resample(const Bytes& input, std::int32_t step, Engine engine = resample_point)
{
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(in && out);
    if (!input.empty()) {
        EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
    }
    std::rewind(in);
    engine(in, out, step);
    EXPECT_FALSE(std::ferror(in) || std::ferror(out));
    EXPECT_TRUE(std::feof(in) || !step_supported(step));
    const Bytes result = read_all(out);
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
    NamedEngine engine;
    std::int32_t step;
    std::size_t length;
};

class ClosedForm : public testing::TestWithParam<StepCase> {};

TEST_P(ClosedForm, MatchesTheRule)
{
    const StepCase& c = GetParam();
    const Bytes input = all_values(c.length);
    const Bytes out = resample(input, c.step, c.engine.run);
    // Compared whole, a mismatch of megabytes would print them all.
    ASSERT_EQ(out.size(), closed_form(input, c.step).size());
    EXPECT_TRUE(out == closed_form(input, c.step));
}

std::vector<StepCase> step_cases()
{
    // The kernels change at a step of 1024 (runs of 64); `filling` makes one
    // input block fill the output block exactly.
    const auto filling = static_cast<std::int32_t>(std::uint64_t{IN_BLOCK} * PHASE_ONE / OUT_BLOCK);
    std::vector<std::int32_t> steps{65536,
                                    65535,
                                    32768,
                                    32769,
                                    filling,
                                    1025,
                                    1024,
                                    1023,
                                    2,
                                    1,
                                    static_cast<std::int32_t>(exact_step(2, 3)),
                                    static_cast<std::int32_t>(exact_step(8000, 44100)),
                                    static_cast<std::int32_t>(exact_step(44100, 48000))};
    std::mt19937 rng(20261222);
    for (int i = 0; i < 6; ++i)
        steps.push_back(std::uniform_int_distribution<std::int32_t>(1, 65536)(rng));
    for (int i = 0; i < 3; ++i)
        steps.push_back(std::uniform_int_distribution<std::int32_t>(1, 1024)(rng));
    std::vector<std::size_t> lengths{0, 1, 2, 3, 4099};
    for (std::size_t block : {IN_BLOCK, 2 * IN_BLOCK})
        for (std::size_t length : {block - 1, block, block + 1})
            lengths.push_back(length);
    lengths.push_back(std::uniform_int_distribution<std::size_t>(1, 3 * IN_BLOCK)(rng));

    std::vector<StepCase> cases;
    for (const NamedEngine& engine : ENGINES) {
        for (std::int32_t step : steps)
            for (std::size_t length : lengths)
                // Keeps the output of the smallest steps to a few megabytes.
                if (static_cast<std::int64_t>(length) * 65536 / step <= 8 << 20)
                    cases.push_back({engine, step, length});
        // Around the block the identity copy moves through, and around the
        // input block for the largest step that fills runs.
        for (const std::size_t length : {OUT_BLOCK - 1, OUT_BLOCK, OUT_BLOCK + 1})
            for (const std::int32_t step : {65536, 65535})
                cases.push_back({engine, step, length});
        for (const std::size_t length : {IN_BLOCK - 1, IN_BLOCK, IN_BLOCK + 1})
            cases.push_back({engine, 1024, length});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, ClosedForm, testing::ValuesIn(step_cases()),
                         [](const testing::TestParamInfo<StepCase>& p) {
                             return std::string(p.param.engine.name) + "_step" +
                                    std::to_string(p.param.step) + "_len" +
                                    std::to_string(p.param.length);
                         });

TEST(ResamplePoint, StepOutsideTheRangeWritesNothing)
{
    for (const NamedEngine& engine : ENGINES)
        for (std::int32_t step : {0, -1, -65536, 65537, 131072, INT32_MAX_, INT32_MIN_})
            EXPECT_TRUE(resample(all_values(10), step, engine.run).empty())
                << engine.name << " step " << step;
}

TEST(ResamplePoint, ReadsAPipeFedInSmallUnevenPieces)
{
    const Bytes input = all_values(3 * IN_BLOCK + 123);
    const std::int32_t step = compute_step(44100, 48000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        std::size_t piece = 1;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            piece = std::min(piece * 7 % 97 + 1, input.size() - at);
            ASSERT_EQ(::write(fds[1], input.data() + at, piece), static_cast<ssize_t>(piece));
        }
        close(fds[1]);
    });
    std::FILE* in = fdopen(fds[0], "rb");
    std::FILE* out = std::tmpfile();
    resample_point(in, out, step);
    writer.join();
    EXPECT_TRUE(std::feof(in) && !std::ferror(in));
    EXPECT_TRUE(read_all(out) == closed_form(input, step));
    std::fclose(in);
    std::fclose(out);
}

TEST(ResamplePoint, StopsAtTheFirstFailedReadOrWrite)
{
    for (const NamedEngine& engine : ENGINES) {
        // A directory opens but cannot be read.
        std::FILE* dir = std::fopen(std::filesystem::temp_directory_path().c_str(), "rb");
        std::FILE* out = std::tmpfile();
        ASSERT_TRUE(dir && out);
        engine.run(dir, out, PHASE_ONE / 2);
        EXPECT_TRUE(std::ferror(dir)) << engine.name;
        EXPECT_EQ(std::ftell(out), 0) << engine.name;
        std::fclose(dir);
        std::fclose(out);

        // The full device refuses every write: the input is left mostly unread.
        std::FILE* in = std::tmpfile();
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_TRUE(in && full);
        const Bytes input = all_values(16 * IN_BLOCK);
        ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
        std::rewind(in);
        engine.run(in, full, PHASE_ONE / 2);
        EXPECT_TRUE(std::ferror(full)) << engine.name;
        EXPECT_LT(std::ftell(in), static_cast<long>(input.size() / 2)) << engine.name;
        std::fclose(in);
        std::fclose(full);
    }
}

TEST(ComputeStep, EqualsTheExactFloorInsideTheRange)
{
    struct Pair {
        std::int32_t from, to;
    } pairs[] = {{1, 1},
                 {1, 65536},
                 {2, 3},
                 {8000, 44100},
                 {44100, 48000},
                 {11025, 44100},
                 {32768, INT32_MAX_},
                 {INT32_MAX_, INT32_MAX_},
                 {INT32_MAX_ - 1, INT32_MAX_},
                 {65535, 65536},
                 {3, 196607}};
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
    } pairs[] = {{1, 0, 0},
                 {0, 0, 0},
                 {INT32_MIN_, 0, 0},
                 {INT32_MAX_, 1, 0},
                 {INT32_MIN_, 1, 0},
                 {32768, 1, 0},
                 {32767, 1, 32767 * 65536},
                 {-32768, 1, INT32_MIN_},
                 {0, 44100, 0},
                 {3, 1, 196608},
                 {-1, 2, -32768}};
    for (const Pair& p : pairs)
        EXPECT_EQ(compute_step(p.from, p.to), p.expected) << p.from << " " << p.to;
}

} // namespace

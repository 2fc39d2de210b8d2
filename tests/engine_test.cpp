// The engine against the rule: every kernel built here and every frame
// width, any split of the input and any room, runs and copies, refusals,
// the step and the output count.
#include "kernel_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t INT32_MAX_ = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_MIN_ = std::numeric_limits<std::int32_t>::min();

// Converts `input` (frames of `frame` bytes) in pieces of `piece` frames
// (all at once for 0) into a room of `room` frames at a time, with `kernel`
// (the one pointup_start picks for null).
Bytes process(const Bytes& input, std::int32_t step, std::size_t frame,
              const pointup::Kernel* kernel, std::size_t piece = 0,
              std::size_t room = std::size_t{1} << 20)
{
    pointup_resampler r;
    const int started = kernel != nullptr ? pointup_start_kernel(&r, step, frame, kernel->name)
                                          : pointup_start(&r, step, frame);
    EXPECT_EQ(started, 0) << "step " << step << " frame " << frame;
    return run_through(r, input, frame, piece, room);
}

std::int32_t step_of(std::int32_t from, std::int32_t to)
{
    std::int32_t step = 0;
    EXPECT_EQ(pointup_step(from, to, &step), 0) << from << " " << to;
    return step;
}

TEST(Engine, WorkedExamples)
{
    const std::int32_t two_to_three = step_of(2, 3);
    const struct Case {
        std::int32_t step;
        std::size_t frame;
        Bytes input;
        Bytes expected;
    } cases[] = {
        {step_of(1, 2), 1, {'a', 'b'}, {'a', 'a', 'b', 'b'}},
        // The truncated step runs slightly slow: exact arithmetic would give
        // a, a, b, c, c and a, a, b.
        {two_to_three, 1, {'a', 'b', 'c'}, {'a', 'a', 'b', 'b', 'c'}},
        {two_to_three, 1, {'a', 'b'}, {'a', 'a', 'b', 'b'}},
        {step_of(8000, 8000), 1, {0, 255, 128}, {0, 255, 128}},
        {step_of(1, 65536), 1, {}, {}},
        // A stereo pair of 16-bit samples is held whole.
        {step_of(1, 2),
         4,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}},
        {two_to_three, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 1, 2, 3, 4, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(process(c.input, c.step, c.frame, nullptr), c.expected)
            << "step " << c.step << " frame " << c.frame;
}

TEST(Engine, OneToMaxHoldsEachFrame65536Times)
{
    for (const std::size_t frame : {std::size_t{1}, std::size_t{3}}) {
        const Bytes input = all_values(3 * frame);
        const Bytes out = process(input, step_of(1, 65536), frame, nullptr);
        Bytes wanted;
        for (std::size_t k = 0; k < 3; ++k)
            for (int copies = 0; copies < 65536; ++copies)
                wanted.insert(wanted.end(), input.begin() + static_cast<std::ptrdiff_t>(k * frame),
                              input.begin() + static_cast<std::ptrdiff_t>((k + 1) * frame));
        EXPECT_BYTES(out, wanted) << frame << "-byte frames";
    }
}

// The steps where the paths through the core change, the rates users ask
// for most, and random ones from a fixed seed.
std::vector<std::int32_t> test_steps()
{
    std::vector<std::int32_t> steps{65536, 65535, 32768, 32769, pointup::RUN_STEP_MAX + 1,
                                    pointup::RUN_STEP_MAX, pointup::RUN_STEP_MAX - 1, 2, 1,
                                    static_cast<std::int32_t>(exact_step(2, 3)),
                                    static_cast<std::int32_t>(exact_step(8000, 44100)),
                                    static_cast<std::int32_t>(exact_step(44100, 48000)),
                                    static_cast<std::int32_t>(exact_step(11025, 44100)),
                                    // 3 -> 4: a position falls exactly 1/4 of a
                                    // frame before the next, where a frame
                                    // held once meets one held twice.
                                    static_cast<std::int32_t>(exact_step(36000, 48000)),
                                    // Where the portable loop for steps near
                                    // one starts: q = 65536 / (65536 - step)
                                    // of 3, and of 8 for 8-byte frames.
                                    43690, 43691, 57343, 57344};
    SplitMix rng{20261222};
    for (int i = 0; i < 6; ++i)
        steps.push_back(static_cast<std::int32_t>(rng.in(pointup::RUN_STEP_MAX + 1, 65536)));
    for (int i = 0; i < 3; ++i)
        steps.push_back(static_cast<std::int32_t>(rng.in(1, pointup::RUN_STEP_MAX)));
    return steps;
}

const std::size_t WIDTHS[] = {1, 2, 3, 4, 8, 6};

class EveryKernel : public KernelTest {};

TEST_P(EveryKernel, MatchesTheRule)
{
    const KernelCase& c = GetParam();
    // Around the vector groups and the end of the input, where the vector
    // loads must stop.
    const std::size_t lengths[] = {0,  1,  2,  3,  7,  8,  9,  15,  16,   17,
                                   31, 32, 33, 47, 63, 64, 65, 127, 4099, 30011};
    for (const std::int32_t step : test_steps()) {
        if (step <= pointup::RUN_STEP_MAX || step == POINTUP_PHASE_ONE)
            continue; // converted without a kernel, below
        for (const std::size_t length : lengths) {
            const Bytes input = random_bytes(length * c.frame, length * 977 + c.frame);
            EXPECT_BYTES(process(input, step, c.frame, c.kernel), closed_form(input, step, c.frame))
                << "step " << step << ", " << length << " frames";
        }
    }
}

TEST(Engine, RunsAndCopiesMatchTheRule)
{
    // The steps that no kernel picks: whole runs, and the copy.
    for (const std::size_t frame : WIDTHS)
        for (const std::int32_t step : test_steps()) {
            if (step > pointup::RUN_STEP_MAX && step < POINTUP_PHASE_ONE)
                continue;
            for (const std::size_t length : {0U, 1U, 2U, 3U, 4099U, 30011U}) {
                // A few megabytes of output at most.
                if (pointup_output_frames(length, step) * frame > std::uint64_t{4} << 20)
                    continue;
                const Bytes input = random_bytes(length * frame, length + frame);
                EXPECT_BYTES(process(input, step, frame, nullptr), closed_form(input, step, frame))
                    << "step " << step << ", " << length << " frames of " << frame << " bytes";
            }
        }
}

TEST_P(EveryKernel, AnySplitAndAnyRoomGiveOnePass)
{
    const KernelCase& c = GetParam();
    SplitMix rng{7 + c.frame};
    for (const std::int32_t step : test_steps()) {
        // At most 256 Ki outputs, which a room of one frame takes one call each.
        const std::size_t frames = std::min<std::size_t>(3000, 4 * static_cast<std::size_t>(step));
        const Bytes input = random_bytes(frames * c.frame, static_cast<std::uint64_t>(step));
        const Bytes wanted = closed_form(input, step, c.frame);
        const struct Split {
            std::size_t piece, room;
        } splits[] = {
            {1, 1},
            {1, 4096},
            {7, 33},
            {2999, 31},
            {800, 65536},
            {static_cast<std::size_t>(rng.in(1, 300)), static_cast<std::size_t>(rng.in(1, 300))}};
        for (const Split& s : splits)
            EXPECT_BYTES(process(input, step, c.frame, c.kernel, s.piece, s.room), wanted)
                << "step " << step << ", pieces of " << s.piece << ", room " << s.room;
    }
}

TEST_P(EveryKernel, RepeatingPatternsMatchTheRule)
{
    // Steps whose pattern repeats every 4096 outputs (11888, 8000 ->
    // 44100), 1024, 4 and 2, which a vector kernel converts by a table of
    // one period where a call makes many periods; ones of 65536 outputs
    // that 160 outputs come near, a 32nd of a frame short (60211, 44100 ->
    // 48000) or over (50381), and 112 over by 64 (42716), where a table
    // drifts and is made again as each output crosses a frame; and one
    // that nothing short comes near (11889): a quarter of a million
    // outputs, in one call, in thirds into a room of many periods, and in
    // pieces and rooms that start the periods at other fractions, and in a
    // room of whole passes (161280 outputs: 2^9 3^2 5 7), where a table
    // whose groups spill a byte must stop a pass short.
    const KernelCase& c = GetParam();
    for (const std::int32_t step :
         {11888, 40000, 49152, 32768 + 1024 * 31, 60211, 50381, 42716, 11889}) {
        const auto frames = static_cast<std::size_t>(std::int64_t{250000} * step / 65536);
        const Bytes input = random_bytes(frames * c.frame, static_cast<std::uint64_t>(step));
        const Bytes wanted = closed_form(input, step, c.frame);
        const struct Split {
            std::size_t piece, room;
        } splits[] = {
            {0, std::size_t{1} << 20}, {frames / 3 + 1, 150001}, {997, 30011}, {0, 161280}};
        for (const Split& s : splits)
            EXPECT_BYTES(process(input, step, c.frame, c.kernel, s.piece, s.room), wanted)
                << "step " << step << ", pieces of " << s.piece << ", room " << s.room;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, testing::ValuesIn(kernel_cases(WIDTHS)), case_name);

TEST(Kernels, TheListIsThisCpuFamilysFastestFirst)
{
    // What each family builds, from the compiler's own word for the target.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    const std::vector<std::string> wanted{"avx512", "avx2", "ssse3", "portable"};
#elif defined(__aarch64__) || (defined(__arm__) && !defined(__SOFTFP__) && defined(__linux__))
    const std::vector<std::string> wanted{"neon", "portable"};
#else
    const std::vector<std::string> wanted{"portable"};
#endif
    std::vector<std::string> built;
    for (const pointup::Kernel& k : pointup::kernels())
        built.emplace_back(k.name);
    EXPECT_EQ(built, wanted);
    std::vector<std::string> listed;
    for (std::size_t i = 0; pointup_kernel_at(i) != nullptr; ++i)
        listed.emplace_back(pointup_kernel_at(i));
    EXPECT_EQ(listed, wanted);
}

TEST(Engine, NamesWhatConverts)
{
    pointup_resampler r;
    const struct Case {
        std::int32_t step;
        std::size_t frame;
        const char* name;
    } cases[] = {
        {65536, 1, "copy"},
        {65536, 7, "copy"},
        {pointup::RUN_STEP_MAX, 2, "runs"},
        {pointup::RUN_STEP_MAX + 1, 1, pointup::best_kernel(1).name},
        {pointup::RUN_STEP_MAX + 1, 4, pointup::best_kernel(4).name},
        {pointup::RUN_STEP_MAX + 1, 6, "portable"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pointup_start(&r, c.step, c.frame), 0);
        EXPECT_STREQ(pointup_kernel_name(&r), c.name) << "step " << c.step << " frame " << c.frame;
    }
}

TEST(Engine, TwoConversionsAtOnceKeepApart)
{
    const Bytes a = all_values(3000);
    const Bytes b = random_bytes(4000, 3);
    const std::int32_t sa = step_of(8000, 44100);
    const std::int32_t sb = step_of(44100, 48000);
    pointup_resampler ra;
    pointup_resampler rb;
    ASSERT_EQ(pointup_start(&ra, sa, 1), 0);
    ASSERT_EQ(pointup_start(&rb, sb, 2), 0);
    Bytes out_a;
    Bytes out_b;
    // Ten frames of one, then ten of the other, through a small window.
    const auto feed = [](pointup_resampler& r, const Bytes& in, std::size_t frame, std::size_t at,
                         Bytes& out) {
        unsigned char window[64];
        const std::size_t size = std::min<std::size_t>(10, in.size() / frame - at);
        for (std::size_t used = 0;;) {
            std::size_t taken = 0;
            const std::size_t made = pointup_process(&r, in.data() + (at + used) * frame,
                                                     size - used, &taken, window, 64 / frame);
            used += taken;
            out.insert(out.end(), window, window + made * frame);
            if (made < 64 / frame)
                break;
        }
    };
    for (std::size_t at = 0; at < a.size(); at += 10) {
        feed(ra, a, 1, at, out_a);
        if (at < b.size() / 2)
            feed(rb, b, 2, at, out_b);
    }
    EXPECT_BYTES(out_a, closed_form(a, sa));
    EXPECT_BYTES(out_b, closed_form(b, sb, 2));
}

TEST(Engine, StepsAndFramesOutsideTheRangeAreRefused)
{
    const Bytes input = all_values(10);
    unsigned char out[16];
    const struct Case {
        std::int32_t step;
        std::size_t frame;
    } cases[] = {{0, 1},          {-1, 1},     {-65536, 1},
                 {65537, 1},      {131072, 1}, {INT32_MAX_, 1},
                 {INT32_MIN_, 1}, {4096, 0},   {4096, POINTUP_FRAME_MAX + 1}};
    for (const Case& c : cases) {
        pointup_resampler r;
        EXPECT_NE(pointup_start(&r, c.step, c.frame), 0) << c.step << " " << c.frame;
        std::size_t used = 99;
        EXPECT_EQ(pointup_process(&r, input.data(), 1, &used, out, 1), 0U) << c.step;
        EXPECT_EQ(used, 0U) << c.step;
        EXPECT_STREQ(pointup_kernel_name(&r), "none");
    }
    pointup_resampler widest;
    EXPECT_EQ(pointup_start(&widest, 4096, POINTUP_FRAME_MAX), 0);
}

TEST(Engine, OutputFramesFollowTheRule)
{
    const struct Case {
        std::uint64_t frames;
        std::int32_t step;
        std::uint64_t expected;
    } cases[] = {
        {0, 4096, 0},
        {1, 65536, 1},
        {3, 43690, 5},
        {2, 43690, 4},
        {1000, 11888, 5513},
        {1, 1, 65536},
        {std::uint64_t{1} << 48, 65536, std::uint64_t{1} << 48},
        {(std::uint64_t{1} << 48) - 1, 1, ((std::uint64_t{1} << 48) - 1) << 16},
        {std::uint64_t{1} << 48, 1, UINT64_MAX},
        {UINT64_MAX, 65535, UINT64_MAX},
        {10, 0, 0},
        {10, 65537, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointup_output_frames(c.frames, c.step), c.expected)
            << c.frames << " frames, step " << c.step;
    for (const std::int32_t step : test_steps()) {
        const auto s = static_cast<std::uint64_t>(step);
        for (const std::uint64_t n : {1U, 2U, 3U, 1000U, 123457U})
            EXPECT_EQ(pointup_output_frames(n, step), (n * 65536 + s - 1) / s) << n;
    }
}

TEST(Engine, PositionsStayExactPastTwoToThe48Frames)
{
    if constexpr (sizeof(std::size_t) < 8) {
        GTEST_SKIP() << "a size_t of " << sizeof(std::size_t) << " bytes cannot count 2^48 frames";
    } else {
        // Spans that claim 2^48 frames and more, whose end in 1/65536 of a
        // frame passes 2^64; with room for 4 outputs only their first
        // frames are read. After outputs 0 to 3, output 4 lies at frame
        // floor(4 * step / 65536), which is held: that many and one are used.
        const Bytes input = random_bytes(4096, 48);
        for (const std::size_t claimed :
             {std::size_t{1} << 48, (std::size_t{1} << 48) + 1, (std::size_t{1} << 62) + 3})
            for (const std::size_t frame : {std::size_t{1}, std::size_t{4}}) {
                for (const std::int32_t step : {65536, 32768, 11888, 1000}) {
                    pointup_resampler r;
                    ASSERT_EQ(pointup_start(&r, step, frame), 0);
                    Bytes out(4 * frame);
                    std::size_t used = 0;
                    const std::size_t made =
                        pointup_process(&r, input.data(), claimed, &used, out.data(), 4);
                    EXPECT_EQ(made, 4U) << "step " << step;
                    EXPECT_EQ(used, static_cast<std::size_t>(4 * std::int64_t{step} / 65536 + 1))
                        << "step " << step << ", frame " << frame;
                    Bytes wanted = closed_form(input, step, frame);
                    wanted.resize(4 * frame);
                    EXPECT_BYTES(out, wanted) << "step " << step << ", frame " << frame;
                }
            }
    }
}

TEST(Step, EqualsTheExactFloorInsideTheRule)
{
    // floor(from * 65536 / to), worked out by hand, at the ends of the rule
    // and at the rates people use.
    const struct Case {
        std::int32_t from, to, step;
    } cases[] = {{1, 1, 65536},
                 {1, 2, 32768},
                 {2, 3, 43690},
                 {1, 65536, 1},
                 {65535, 65536, 65535},
                 {3, 196607, 1},
                 {8000, 44100, 11888},
                 {44100, 48000, 60211},
                 {44100, 44101, 65534},
                 {11025, 44100, 16384},
                 {22050, 48000, 30105},
                 {32768, INT32_MAX_, 1},
                 {65537, INT32_MAX_, 2},
                 {INT32_MAX_ - 1, INT32_MAX_, 65535},
                 {INT32_MAX_, INT32_MAX_, 65536}};
    for (const Case& c : cases)
        EXPECT_EQ(step_of(c.from, c.to), c.step) << c.from << " to " << c.to;
}

TEST(Step, RatesOutsideTheRuleAreRefused)
{
    const struct Pair {
        std::int32_t from, to;
    } pairs[] = {{1, 65537},          {44101, 44100}, {0, 44100}, {-8000, 44100},  {-1, -1},
                 {32767, INT32_MAX_}, {1, 0},         {0, 0},     {INT32_MIN_, 1}, {3, 1}};
    for (const Pair& p : pairs) {
        std::int32_t step = 12345;
        EXPECT_NE(pointup_step(p.from, p.to, &step), 0) << p.from << " " << p.to;
        EXPECT_EQ(step, 12345) << p.from << " " << p.to;
    }
}

} // namespace

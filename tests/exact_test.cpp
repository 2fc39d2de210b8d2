// The exact rule against itself in integers: every kernel built here, frame
// widths of 1 to 8 bytes and 256, ratios up, down and equal, any split of
// the input and any room, refusals and the output count.
#include "kernel_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#ifndef _WIN32
#include <sys/mman.h>
#endif
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Rates {
    std::int64_t from, to;
};

// The exact rule: N input frames give ceil(N * to / from) outputs, output i
// being input frame floor(i * from / to).
Bytes exact_form(const Bytes& input, Rates r, std::size_t frame)
{
    return ::exact_form(input, r.from, r.to, frame);
}

std::int64_t exact_count(std::int64_t n, Rates r)
{
    return (n * r.to + r.from - 1) / r.from;
}

// Converts by the exact rule, into a room
// of `room` frames (0: a megabyte's).
Bytes process(const Bytes& input, Rates rates, std::size_t frame, const char* kernel,
              std::size_t piece = 0, std::size_t room = 0)
{
    if (room == 0)
        room = (std::size_t{1} << 20) / frame;
    pointup_resampler r;
    EXPECT_EQ(pointup_start_kernel_exact(&r, static_cast<std::int32_t>(rates.from),
                                         static_cast<std::int32_t>(rates.to), frame, kernel),
              0)
        << rates.from << " -> " << rates.to;
    return run_through(r, input, frame, piece, room);
}

// Up, down and equal; where the paths change (runs from 64 outputs a frame,
// vector groups up to a reduced `to` of 65536 and one frame per output, a
// `to` dividing 65536, which is a 16.16 step); and random pairs.
std::vector<Rates> test_rates()
{
    std::vector<Rates> rates{{8000, 44100},
                             {44100, 48000},
                             {44100, 48001},
                             {2, 3},
                             {1, 65536},
                             {65536, 1},
                             {44100, 8363},
                             {48000, 8000},
                             {44100, 44100},
                             {3, 2},
                             {48000, 96000},
                             {1, 63},
                             {1, 64},
                             {1, 65},
                             {1000, 64001},
                             {65534, 65535},
                             {65535, 65537},
                             {100000, 100003},
                             {11025, 1000000},
                             {7, 5},
                             {96001, 96000},
                             {2147483646, 2147483647},
                             // Down to a reduced `to` of 65536, the 16.16 unit.
                             {65537, 65536},
                             {2293761, 65536}};
    SplitMix rng{20261225};
    for (int i = 0; i < 6; ++i) {
        const std::int64_t from = rng.in(1, 200000);
        rates.push_back({from, rng.in(std::max<std::int64_t>(1, from / 300), from * 300)});
    }
    return rates;
}

const std::size_t WIDTHS[] = {1, 2, 3, 4, 5, 6, 7, 8, 256};

class EveryKernelExactly : public KernelTest {};

TEST_P(EveryKernelExactly, MatchesTheRule)
{
    const KernelCase& c = GetParam();
    const std::size_t lengths[] = {0,  1,  2,  3,  7,  8,  9,   15,   16,  17,
                                   31, 32, 33, 63, 64, 65, 127, 1000, 4099};
    for (const Rates r : test_rates())
        for (const std::size_t length : lengths) {
            // A megabyte of output at most.
            if (exact_count(static_cast<std::int64_t>(length), r) *
                    static_cast<std::int64_t>(c.frame) >
                1 << 20)
                continue;
            const Bytes input = random_bytes(length * c.frame, length * 31 + c.frame);
            EXPECT_BYTES(process(input, r, c.frame, c.kernel->name), exact_form(input, r, c.frame))
                << r.from << " -> " << r.to << ", " << length << " frames";
        }
}

TEST_P(EveryKernelExactly, AnySplitAndAnyRoomGiveOnePass)
{
    const KernelCase& c = GetParam();
    SplitMix rng{11 + c.frame};
    for (const Rates r : test_rates()) {
        // At most 64 Ki outputs, which a room of one frame takes one call each.
        std::size_t frames = 2000;
        while (frames > 1 && exact_count(static_cast<std::int64_t>(frames), r) > 65536)
            frames /= 2;
        const Bytes input = random_bytes(frames * c.frame, static_cast<std::uint64_t>(r.to));
        const Bytes wanted = exact_form(input, r, c.frame);
        const struct Split {
            std::size_t piece, room;
        } splits[] = {
            {1, 1},
            {1, 4096},
            {7, 33},
            {1999, 31},
            {static_cast<std::size_t>(rng.in(1, 300)), static_cast<std::size_t>(rng.in(1, 300))}};
        for (const Split& s : splits)
            EXPECT_BYTES(process(input, r, c.frame, c.kernel->name, s.piece, s.room), wanted)
                << r.from << " -> " << r.to << ", pieces of " << s.piece << ", room " << s.room;
    }
}

TEST_P(EveryKernelExactly, RepeatingPatternsMatchTheRule)
{
    // Patterns that repeat every 160 outputs (44100 -> 48000), 441 (8000 ->
    // 44100), 320, 3 and 9, which a vector kernel converts by a table of
    // one period where a call makes many periods, and 1333 (3000 -> 3999),
    // a table of more groups than their shuffles fit; ones of 44273 and 44447
    // outputs that 256 come near, short by 15 / 44273 of a frame, and 128
    // over by 31 / 44447, where a table drifts and is made again as each
    // output crosses a frame; and one that repeats every 44101 outputs,
    // which nothing short comes near: a quarter of a million outputs, in
    // one call, in thirds into a room of many periods, and in pieces and
    // rooms that start the periods at other fractions, and in a room of
    // whole passes (161280 outputs: 2^9 3^2 5 7), where a table whose
    // groups spill a byte must stop a pass short.
    const KernelCase& c = GetParam();
    const Rates rates[] = {{44100, 48000}, {8000, 44100},  {22050, 48000}, {32000, 48000}, {7, 9},
                           {3000, 3999},   {44100, 44273}, {44100, 44447}, {44100, 44101}};
    for (const Rates r : rates) {
        const auto frames = static_cast<std::size_t>(std::int64_t{250000} * r.from / r.to);
        const Bytes input = random_bytes(frames * c.frame, static_cast<std::uint64_t>(r.to));
        const Bytes wanted = exact_form(input, r, c.frame);
        const struct Split {
            std::size_t piece, room;
        } splits[] = {{0, 0}, {frames / 3 + 1, 150001}, {997, 30011}, {0, 161280}};
        for (const Split& s : splits)
            EXPECT_BYTES(process(input, r, c.frame, c.kernel->name, s.piece, s.room), wanted)
                << r.from << " -> " << r.to << ", pieces of " << s.piece << ", room " << s.room;
    }
}

TEST_P(EveryKernelExactly, LargeOutputsMatchTheRule)
{
    // Past 16 MiB of output a call's table streams around the caches, from
    // its first group aligned to the group's size: here into an output
    // that starts a frame past an aligned address, and one that does not.
    const KernelCase& c = GetParam();
    const Rates r{44100, 48000};
    const std::size_t outputs = (std::size_t{17} << 20) / c.frame + 5;
    const auto frames =
        static_cast<std::size_t>(static_cast<std::int64_t>(outputs) * r.from / r.to);
    const Bytes input = random_bytes(frames * c.frame, 17);
    const Bytes wanted = exact_form(input, r, c.frame);
    for (const std::size_t shift : {c.frame, std::size_t{0}}) {
        Bytes window(wanted.size() + 64 + shift);
        const std::size_t lead = (64 - reinterpret_cast<std::uintptr_t>(window.data()) % 64) % 64;
        unsigned char* out = window.data() + lead + shift;
        pointup_resampler state;
        ASSERT_EQ(pointup_start_kernel_exact(&state, 44100, 48000, c.frame, c.kernel->name), 0);
        std::size_t used = 0;
        const std::size_t made =
            pointup_process(&state, input.data(), frames, &used, out, wanted.size() / c.frame);
        EXPECT_EQ(used, frames);
        EXPECT_BYTES(Bytes(out, out + made * c.frame), wanted) << "a shift of " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernelExactly, testing::ValuesIn(kernel_cases(WIDTHS)),
                         case_name);

TEST(Exact, WorkedExamples)
{
    // 2 -> 3: frames 0, 0, 1, 2, 2, 3 from 4; 3 -> 2: 0 and 1 (floor 1.5).
    const Bytes four{10, 11, 12, 13};
    EXPECT_BYTES(process(four, {2, 3}, 1, nullptr), (Bytes{10, 10, 11, 12, 12, 13}));
    EXPECT_BYTES(process(four, {3, 2}, 1, nullptr), (Bytes{10, 11, 13}));
    EXPECT_BYTES(process(four, {4, 1}, 1, nullptr), (Bytes{10}));
    EXPECT_BYTES(process(Bytes{1, 2, 3, 4, 5}, {4, 1}, 1, nullptr), (Bytes{1, 5}));
}

TEST(Exact, PositionsStayExactOverSpansPastTwoToThe40Frames)
{
    if constexpr (sizeof(std::size_t) < 8) {
        GTEST_SKIP() << "a size_t of " << sizeof(std::size_t) << " bytes cannot count 2^40 frames";
    } else {
        // Spans that claim 2^40 frames and more, where a position in
        // 1/to of a frame would pass 2^64; with room for 4 outputs only the
        // first frames are read. Output 4 lies at frame floor(4 * from / to),
        // which is held: that many and one are used.
        const Bytes input = random_bytes(4096, 40);
        for (const std::size_t claimed : {std::size_t{1} << 40, (std::size_t{1} << 62) + 3})
            for (const Rates r : {Rates{2147483646, 2147483647}, Rates{44100, 48001}, Rates{300, 7},
                                  Rates{3, 100003}}) {
                pointup_resampler s;
                ASSERT_EQ(pointup_start_exact(&s, static_cast<std::int32_t>(r.from),
                                              static_cast<std::int32_t>(r.to), 1),
                          0);
                Bytes out(4);
                std::size_t used = 0;
                EXPECT_EQ(pointup_process(&s, input.data(), claimed, &used, out.data(), 4), 4U)
                    << r.from << " -> " << r.to;
                EXPECT_EQ(used, static_cast<std::size_t>(4 * r.from / r.to + 1))
                    << r.from << " -> " << r.to;
                Bytes wanted = exact_form(Bytes(input.begin(), input.begin() + 200), r, 1);
                wanted.resize(4);
                EXPECT_BYTES(out, wanted) << r.from << " -> " << r.to;
            }
    }
}

TEST(Exact, PositionsStayExactPastTwoToThe32FramesOfOneCall)
{
#ifdef _WIN32
    GTEST_SKIP() << "the input is a mapping of zero pages, which this test makes with mmap";
#else
    if constexpr (sizeof(std::size_t) < 8) {
        GTEST_SKIP() << "a size_t of " << sizeof(std::size_t) << " bytes cannot count 2^33 frames";
    } else {
        // 2^33 + 5 one-byte frames, zero but for marks around 2^32, where a
        // call's frames are taken in a second window; at about 65534 frames
        // an output only the frames read are touched.
        const std::size_t n = (std::size_t{1} << 33) + 5;
        // An anonymous mapping takes no file: -1.
        constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        // cppcheck-suppress invalidFunctionArg
        void* mapped = mmap(nullptr, n, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (mapped == MAP_FAILED)
            GTEST_SKIP() << "no room for a mapping of 8 GiB here";
        auto* in = static_cast<unsigned char*>(mapped);
        const std::int64_t from = 2147483647;
        const std::int64_t to = 32769;
        const std::int64_t count = (static_cast<std::int64_t>(n) * to + from - 1) / from;
        for (std::int64_t i = 65530; i < 65550; ++i)
            in[static_cast<std::size_t>(i * from / to)] = static_cast<unsigned char>(i);
        in[n - 1] = 0xEE;
        pointup_resampler r;
        ASSERT_EQ(pointup_start_exact(&r, static_cast<std::int32_t>(from),
                                      static_cast<std::int32_t>(to), 1),
                  0);
        Bytes out(static_cast<std::size_t>(count) + 1);
        std::size_t used = 0;
        const std::size_t made = pointup_process(&r, in, n, &used, out.data(), out.size());
        EXPECT_EQ(made, static_cast<std::size_t>(count));
        EXPECT_EQ(used, n);
        std::size_t wrong = 0;
        for (std::int64_t i = 0; i < count && wrong < 5; ++i) {
            const unsigned char want = in[static_cast<std::size_t>(i * from / to)];
            if (out[static_cast<std::size_t>(i)] != want) {
                ADD_FAILURE() << "output " << i << ": got " << int{out[static_cast<std::size_t>(i)]}
                              << ", wanted " << int{want};
                ++wrong;
            }
        }
        munmap(mapped, n);
    }
#endif
}

TEST(Exact, RatesOutsideTheRangeAreRefused)
{
    const struct Case {
        std::int32_t from, to;
        std::size_t frame;
        int code;
    } cases[] = {{0, 44100, 1, POINTUP_ERROR_RATES},  {44100, 0, 1, POINTUP_ERROR_RATES},
                 {-1, 44100, 1, POINTUP_ERROR_RATES}, {1, 65537, 1, POINTUP_ERROR_RATES},
                 {65537, 1, 1, POINTUP_ERROR_RATES},  {0, 0, 0, POINTUP_ERROR_RATES},
                 {1, 65536, 0, POINTUP_ERROR_FRAME},  {65536, 1, 257, POINTUP_ERROR_FRAME},
                 {1, 65536, 256, POINTUP_OK},         {65536, 1, 1, POINTUP_OK}};
    for (const Case& c : cases) {
        pointup_resampler r;
        EXPECT_EQ(pointup_start_exact(&r, c.from, c.to, c.frame), c.code)
            << c.from << " -> " << c.to << ", " << c.frame << " bytes";
        if (c.code != POINTUP_OK) {
            EXPECT_STREQ(pointup_kernel_name(&r), "none");
            unsigned char in[4] = {1, 2, 3, 4};
            unsigned char out[4] = {};
            EXPECT_EQ(pointup_process(&r, in, 4, nullptr, out, 4), 0U);
        }
    }
    pointup_resampler r;
    EXPECT_EQ(pointup_start_kernel_exact(&r, 2, 3, 1, "no-such"), POINTUP_ERROR_KERNEL);
    EXPECT_EQ(pointup_start_kernel_exact(&r, 0, 3, 1, "no-such"), POINTUP_ERROR_RATES);
}

TEST(Exact, NamesWhatConverts)
{
    const char* vector = pointup::best_kernel(1).name;
    const struct Case {
        std::int32_t from, to;
        std::size_t frame;
        const char* name;
    } cases[] = {
        {44100, 44100, 1, "copy"},
        {24000, 48000, 2, pointup::best_kernel(2).name},
        {1, 64, 1, "runs"},
        {1000, 64001, 3, "runs"},
        {147, 160, 1, vector},
        {44100, 8363, 1, "portable"},
        {100000, 100003, 1, "portable"},
        {147, 160, 6, "portable"},
        {65537, 65536, 1, "portable"},
    };
    for (const Case& c : cases) {
        pointup_resampler r;
        ASSERT_EQ(pointup_start_exact(&r, c.from, c.to, c.frame), 0);
        EXPECT_STREQ(pointup_kernel_name(&r), c.name) << c.from << " -> " << c.to;
    }
}

TEST(Exact, OutputFramesFollowTheRule)
{
    const struct Case {
        std::uint64_t n;
        std::int32_t from, to;
        std::uint64_t want;
    } cases[] = {
        {0, 44100, 48000, 0},
        {1, 44100, 48000, 2},
        {44100, 44100, 48000, 48000},
        {44101, 44100, 48000, 48002},
        {3, 3, 2, 2},
        {4, 3, 2, 3},
        {65536, 65536, 1, 1},
        {65537, 65536, 1, 2},
        // 2^40 frames: 2^40 * 48000 / 44100 = 1196747349960.9..., up.
        {std::uint64_t{1} << 40, 44100, 48000, 1196747349961},
        {std::uint64_t{1} << 40, 1, 65536, std::uint64_t{1} << 56},
        {UINT64_MAX, 1, 2, UINT64_MAX},
        {UINT64_MAX, 2, 1, std::uint64_t{1} << 63},
        {5, 0, 1, 0},
        {5, 1, 65537, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointup_output_frames_exact(c.n, c.from, c.to), c.want)
            << c.n << " frames, " << c.from << " -> " << c.to;
}

} // namespace

#include "blocks.hpp"
#include "bytewise.hpp"
#include "kernels.hpp"
#include "model.hpp"
#include "resample.hpp"
#include "tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr std::int32_t INT32_MAX_ = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_MIN_ = std::numeric_limits<std::int32_t>::min();

// Skips the test, saying why, when this build or CPU cannot run `k`.
#define SKIP_UNLESS_RUNS(k)                                                                        \
    do {                                                                                           \
        if ((k).pick == nullptr)                                                                   \
            GTEST_SKIP() << "kernel " << (k).name << " is not built for this CPU family";          \
        if (!(k).runs_here())                                                                      \
            GTEST_SKIP() << "kernel " << (k).name << " needs instructions this CPU lacks";         \
    } while (0)

// Equal outputs, or the sizes and the first index where they differ.
testing::AssertionResult same_bytes(const char* got_text, const char* wanted_text, const Bytes& got,
                                    const Bytes& wanted)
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
        r << ", first difference at " << i << ": got " << int{got[i]} << ", wanted "
          << int{wanted[i]};
    return r;
}

#define EXPECT_BYTES(got, wanted) EXPECT_PRED_FORMAT2(same_bytes, got, wanted)

// Converts `input` through the core in pieces of `piece` bytes (all at once
// for 0) into an output of `room` bytes at a time.
Bytes process(const Bytes& input, std::int32_t step, const Kernel* kernel, std::size_t piece = 0,
              std::size_t room = std::size_t{1} << 22)
{
    Resampler r = resampler_start(step, kernel);
    Bytes out;
    Bytes window(room);
    std::size_t at = 0;
    do {
        const std::size_t size = piece == 0 ? input.size() : std::min(piece, input.size() - at);
        std::size_t used = 0;
        for (;;) {
            const Progress p = resample_process(r, input.data() + at + used, size - used,
                                                window.data(), window.size());
            used += p.used;
            out.insert(out.end(), window.begin(), window.begin() + static_cast<long>(p.made));
            if (p.made < window.size())
                break;
        }
        EXPECT_EQ(used, size);
        at += size;
    } while (at < input.size());
    return out;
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
        EXPECT_EQ(process(c.input, c.step, nullptr), c.expected) << "step " << c.step;
}

TEST(ResamplePoint, OneToMaxHoldsEachSample65536Times)
{
    const Bytes out = process({7, 0, 255}, compute_step(1, 65536), nullptr);
    ASSERT_EQ(out.size(), 3u * 65536);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], (Bytes{7, 0, 255}[i / 65536])) << i;
}

// The steps where the paths through the core change, the rates users ask
// for most, and random ones from a fixed seed.
std::vector<std::int32_t> test_steps()
{
    std::vector<std::int32_t> steps{65536,
                                    65535,
                                    32768,
                                    32769,
                                    RUN_STEP_MAX + 1,
                                    RUN_STEP_MAX,
                                    RUN_STEP_MAX - 1,
                                    2,
                                    1,
                                    static_cast<std::int32_t>(exact_step(2, 3)),
                                    static_cast<std::int32_t>(exact_step(8000, 44100)),
                                    static_cast<std::int32_t>(exact_step(44100, 48000)),
                                    static_cast<std::int32_t>(exact_step(11025, 44100))};
    SplitMix rng{20261222};
    for (int i = 0; i < 6; ++i)
        steps.push_back(static_cast<std::int32_t>(rng.in(RUN_STEP_MAX + 1, 65536)));
    for (int i = 0; i < 3; ++i)
        steps.push_back(static_cast<std::int32_t>(rng.in(1, RUN_STEP_MAX)));
    return steps;
}

struct KernelCase {
    const Kernel* kernel;
    std::int32_t step;
    std::size_t length;
};

// What a failing case prints of itself, in place of its bytes.
void PrintTo(const KernelCase& c, std::ostream* os)
{
    *os << "kernel " << c.kernel->name << ", step " << c.step << ", length " << c.length;
}

class EveryKernel : public testing::TestWithParam<KernelCase> {};

TEST_P(EveryKernel, MatchesTheRule)
{
    const KernelCase& c = GetParam();
    SKIP_UNLESS_RUNS(*c.kernel);
    const Bytes input = all_values(c.length);
    EXPECT_BYTES(process(input, c.step, c.kernel), closed_form(input, c.step));
}

std::vector<KernelCase> kernel_cases()
{
    // Around the 16- and 32-output groups and the end of the input, where
    // the vector loads must stop.
    const std::size_t lengths[] = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 4099, 100003};
    std::vector<KernelCase> cases;
    for (const Kernel& k : kernels())
        for (const std::int32_t step : test_steps())
            if (step > RUN_STEP_MAX && step < PHASE_ONE)
                for (const std::size_t length : lengths)
                    cases.push_back({&k, step, length});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, EveryKernel, testing::ValuesIn(kernel_cases()),
                         [](const testing::TestParamInfo<KernelCase>& p) {
                             return std::string(p.param.kernel->name) + "_step" +
                                    std::to_string(p.param.step) + "_len" +
                                    std::to_string(p.param.length);
                         });

TEST(ResampleProcess, RunsAndCopiesMatchTheRule)
{
    // The steps that no kernel picks: whole runs, and the copy.
    for (const std::int32_t step : test_steps()) {
        if (step > RUN_STEP_MAX && step < PHASE_ONE)
            continue;
        for (const std::size_t length : {0, 1, 2, 3, 4099, 100003}) {
            // Keeps the output of the smallest steps to a few megabytes.
            if (static_cast<std::int64_t>(length) * 65536 / step > 8 << 20)
                continue;
            const Bytes input = all_values(length);
            EXPECT_BYTES(process(input, step, nullptr), closed_form(input, step))
                << "step " << step << " length " << length;
        }
    }
}

struct KernelParam {
    const Kernel* kernel;
};

void PrintTo(const KernelParam& p, std::ostream* os)
{
    *os << "kernel " << p.kernel->name;
}

class EveryKernelInPieces : public testing::TestWithParam<KernelParam> {};

TEST_P(EveryKernelInPieces, AnySplitAndAnyRoomGiveOnePass)
{
    const Kernel& k = *GetParam().kernel;
    SKIP_UNLESS_RUNS(k);
    SplitMix rng{7};
    for (const std::int32_t step : test_steps()) {
        // At most 256 Ki outputs, which a room of one byte takes one call each.
        const Bytes input = all_values(std::min<std::size_t>(5000, std::size_t{4} * step));
        const Bytes wanted = closed_form(input, step);
        struct Split {
            std::size_t piece, room;
        } splits[] = {
            {1, 1},
            {1, 4096},
            {7, 33},
            {4999, 31},
            {800, 65536},
            {static_cast<std::size_t>(rng.in(1, 300)), static_cast<std::size_t>(rng.in(1, 300))}};
        for (const Split& s : splits)
            EXPECT_BYTES(process(input, step, &k, s.piece, s.room), wanted)
                << k.name << " step " << step << " pieces " << s.piece << " room " << s.room;
    }
}

std::vector<KernelParam> every_kernel()
{
    std::vector<KernelParam> all;
    for (const Kernel& k : kernels())
        all.push_back({&k});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernelInPieces, testing::ValuesIn(every_kernel()),
                         [](const testing::TestParamInfo<KernelParam>& p) {
                             return std::string(p.param.kernel->name);
                         });

TEST(ResampleProcess, TwoConversionsAtOnceKeepApart)
{
    const Bytes a = all_values(3000);
    const Bytes b = [] {
        Bytes v(2000);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<unsigned char>(255 - i % 251);
        return v;
    }();
    const std::int32_t sa = compute_step(8000, 44100);
    const std::int32_t sb = compute_step(44100, 48000);
    Resampler ra = resampler_start(sa);
    Resampler rb = resampler_start(sb);
    Bytes out_a;
    Bytes out_b;
    // Ten bytes of one, then ten of the other, through a small window.
    const auto feed = [](Resampler& r, const Bytes& in, std::size_t at, Bytes& out) {
        unsigned char window[64];
        const std::size_t size = std::min<std::size_t>(10, in.size() - at);
        for (std::size_t used = 0;;) {
            const Progress p =
                resample_process(r, in.data() + at + used, size - used, window, sizeof window);
            used += p.used;
            out.insert(out.end(), window, window + p.made);
            if (p.made < sizeof window)
                break;
        }
    };
    for (std::size_t at = 0; at < a.size(); at += 10) {
        feed(ra, a, at, out_a);
        if (at < b.size())
            feed(rb, b, at, out_b);
    }
    EXPECT_BYTES(out_a, closed_form(a, sa));
    EXPECT_BYTES(out_b, closed_form(b, sb));
}

TEST(ResampleProcess, StepOutsideTheRangeUsesTheInputAndWritesNothing)
{
    const Bytes input = all_values(10);
    unsigned char out[16];
    for (const std::int32_t step : {0, -1, -65536, 65537, 131072, INT32_MAX_, INT32_MIN_}) {
        Resampler r = resampler_start(step);
        const Progress p = resample_process(r, input.data(), input.size(), out, sizeof out);
        EXPECT_EQ(p.used, input.size()) << step;
        EXPECT_EQ(p.made, 0u) << step;
    }
}

// Streams: the large-block path for regular files, the read-what-arrived
// path for pipes, and the byte-per-call reference.

// A nameless read-write file, gone when closed. The Windows runtime's
// tmpfile picks names that collide between processes, so it gets its own.
std::FILE* temp_stream()
{
#ifdef _WIN32
    static int made = 0;
    const fs::path name =
        fs::temp_directory_path() /
        ("pointup-engine-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
    // D: deleted when closed.
    return _wfopen(name.c_str(), L"w+bD");
#else
    return std::tmpfile();
#endif
}

using StreamEngine = StreamResult (*)(std::FILE*, std::FILE*, std::int32_t);

StreamResult stream_best(std::FILE* in, std::FILE* out, std::int32_t step)
{
    return resample_stream(in, out, step);
}

struct NamedEngine {
    const char* name;
    StreamEngine run;
};

const NamedEngine ENGINES[] = {{"stream", stream_best}, {"bytewise", resample_bytewise}};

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

Bytes stream_file(const Bytes& input, std::int32_t step, StreamEngine engine)
{
    std::FILE* in = temp_stream();
    std::FILE* out = temp_stream();
    EXPECT_TRUE(in && out);
    if (!input.empty()) {
        EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
    }
    std::rewind(in);
    const StreamResult r = engine(in, out, step);
    EXPECT_EQ(r.failed, StreamResult::NONE) << std::strerror(r.error);
    const Bytes result = read_all(out);
    std::fclose(in);
    std::fclose(out);
    return result;
}

struct StreamCase {
    NamedEngine engine;
    std::int32_t step;
    std::size_t length;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << "engine " << c.engine.name << ", step " << c.step << ", length " << c.length;
}

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, FilesMatchTheRule)
{
    const StreamCase& c = GetParam();
    const Bytes input = all_values(c.length);
    EXPECT_BYTES(stream_file(input, c.step, c.engine.run), closed_form(input, c.step));
}

std::vector<StreamCase> stream_cases()
{
    // `filling` makes one input block fill the output block exactly.
    const auto filling = static_cast<std::int32_t>(std::uint64_t{IN_BLOCK} * PHASE_ONE / OUT_BLOCK);
    std::vector<StreamCase> cases;
    for (const NamedEngine& engine : ENGINES) {
        for (const std::int32_t step : {65536, 65535, filling, RUN_STEP_MAX,
                                        static_cast<std::int32_t>(exact_step(8000, 44100))})
            for (const std::size_t length : {std::size_t{0}, std::size_t{1}, IN_BLOCK - 1, IN_BLOCK,
                                             IN_BLOCK + 1, 2 * IN_BLOCK + 1})
                cases.push_back({engine, step, length});
        for (const std::size_t length : {OUT_BLOCK - 1, OUT_BLOCK, OUT_BLOCK + 1})
            cases.push_back({engine, 65536, length});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Blocks, Streams, testing::ValuesIn(stream_cases()),
                         [](const testing::TestParamInfo<StreamCase>& p) {
                             return std::string(p.param.engine.name) + "_step" +
                                    std::to_string(p.param.step) + "_len" +
                                    std::to_string(p.param.length);
                         });

TEST(ResampleStream, StepOutsideTheRangeWritesNothing)
{
    for (const NamedEngine& engine : ENGINES)
        for (const std::int32_t step : {0, -1, 65537, INT32_MAX_, INT32_MIN_})
            EXPECT_TRUE(stream_file(all_values(10), step, engine.run).empty())
                << engine.name << " step " << step;
}

#ifdef _WIN32
TEST(ResampleStream, PipesCookiesAndFullDevices)
{
    GTEST_SKIP() << "pipes read as they fill, fopencookie and /dev/full are tested on Linux";
}
#else
TEST(ResampleStream, ReadsAPipeFedInSmallUnevenPieces)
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
    std::FILE* out = temp_stream();
    const StreamResult r = resample_stream(in, out, step);
    writer.join();
    EXPECT_EQ(r.failed, StreamResult::NONE);
    EXPECT_BYTES(read_all(out), closed_form(input, step));
    std::fclose(in);
    std::fclose(out);
}

TEST(ResampleStream, WritesAllThatAPieceDeterminesBeforeTheNextArrives)
{
    // Each piece is written only once the output of the one before has come
    // out whole, so a driver that waits for more input stalls the test.
    const Bytes input = all_values(40 * 800 + 13);
    for (const std::int32_t step :
         {compute_step(8000, 44100), compute_step(8000, 8000), compute_step(8000, 1000000)}) {
        int in_fds[2];
        int out_fds[2];
        ASSERT_EQ(pipe(in_fds), 0);
        ASSERT_EQ(pipe(out_fds), 0);
        std::FILE* in = fdopen(in_fds[0], "rb");
        std::FILE* out = fdopen(out_fds[1], "wb");
        StreamResult result{};
        std::thread engine([&] { result = resample_stream(in, out, step); });
        const Bytes wanted = closed_form(input, step);
        Bytes got(wanted.size());
        std::size_t done = 0;
        for (std::size_t at = 0; at < input.size(); at += 800) {
            const std::size_t piece = std::min<std::size_t>(800, input.size() - at);
            ASSERT_EQ(::write(in_fds[1], input.data() + at, piece), static_cast<ssize_t>(piece));
            const auto upto =
                static_cast<std::size_t>(determined(static_cast<std::int64_t>(at + piece), step));
            ASSERT_TRUE(read_exactly(out_fds[0], got.data() + done, upto - done))
                << "step " << step << ", piece at " << at;
            done = upto;
        }
        close(in_fds[1]);
        engine.join();
        EXPECT_EQ(result.failed, StreamResult::NONE);
        std::fclose(in);
        std::fclose(out);
        unsigned char extra = 0;
        EXPECT_EQ(read(out_fds[0], &extra, 1), 0) << "output past the end";
        close(out_fds[0]);
        EXPECT_BYTES(got, wanted);
    }
}

TEST(ResampleStream, ReportsTheFirstFailureWithItsReason)
{
    // The read fails first; writing out what it left fails too, later: in
    // the engine when the output is unbuffered, else when it is closed.
    const Bytes input = all_values(100);
    struct Case {
        NamedEngine engine;
        bool unbuffered;
    } cases[] = {{ENGINES[0], false}, {ENGINES[0], true}, {ENGINES[1], false}};
    for (const Case& c : cases) {
        Failing source{input.data(), input.size(), EIO};
        Failing sink{nullptr, 0, ENOSPC};
        std::FILE* in = failing_stream(source, "rb");
        std::FILE* out = failing_stream(sink, "wb");
        if (c.unbuffered)
            std::setvbuf(out, nullptr, _IONBF, 0);
        const StreamResult r = c.engine.run(in, out, compute_step(8000, 44100));
        EXPECT_EQ(r.failed, StreamResult::READ) << c.engine.name << " " << c.unbuffered;
        EXPECT_EQ(r.error, EIO) << c.engine.name << " " << c.unbuffered << ": "
                                << std::strerror(r.error);
        std::fclose(in);
        std::fclose(out);
    }
    // A write that fails stops the run with its own reason.
    for (const NamedEngine& engine : ENGINES) {
        std::FILE* file = temp_stream();
        ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
        std::rewind(file);
        Failing full{nullptr, 0, EFBIG};
        std::FILE* refusing = failing_stream(full, "wb");
        std::setvbuf(refusing, nullptr, _IONBF, 0);
        const StreamResult w = engine.run(file, refusing, compute_step(8000, 44100));
        EXPECT_EQ(w.failed, StreamResult::WRITE) << engine.name;
        EXPECT_EQ(w.error, EFBIG) << engine.name << ": " << std::strerror(w.error);
        std::fclose(file);
        std::fclose(refusing);
    }
}

TEST(ResampleStream, StopsAtTheFirstFailedReadOrWrite)
{
    for (const NamedEngine& engine : ENGINES) {
        // A directory opens but cannot be read.
        std::FILE* dir = std::fopen(std::filesystem::temp_directory_path().c_str(), "rb");
        std::FILE* out = temp_stream();
        ASSERT_TRUE(dir && out);
        const StreamResult r = engine.run(dir, out, PHASE_ONE / 2);
        EXPECT_EQ(r.failed, StreamResult::READ) << engine.name;
        EXPECT_EQ(r.error, EISDIR) << engine.name;
        EXPECT_EQ(std::ftell(out), 0) << engine.name;
        std::fclose(dir);
        std::fclose(out);

        // The full device refuses every write: the input is left mostly unread.
        std::FILE* in = temp_stream();
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_TRUE(in && full);
        const Bytes input = all_values(16 * IN_BLOCK);
        ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
        std::rewind(in);
        const StreamResult w = engine.run(in, full, PHASE_ONE / 2);
        EXPECT_EQ(w.failed, StreamResult::WRITE) << engine.name;
        EXPECT_EQ(w.error, ENOSPC) << engine.name;
        EXPECT_LT(std::ftell(in), static_cast<long>(input.size() / 2)) << engine.name;
        std::fclose(in);
        std::fclose(full);
    }
}

#endif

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
    SplitMix rng{42};
    for (int i = 0; i < 100000; ++i) {
        const auto from = static_cast<std::int32_t>(rng.in(1, INT32_MAX_));
        const std::int64_t max_to = std::min<std::int64_t>(std::int64_t{from} * 65536, INT32_MAX_);
        const auto to = static_cast<std::int32_t>(rng.in(from, max_to));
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

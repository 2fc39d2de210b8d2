// Runs the C API checks of c_api.c, which is compiled as C, and holds the
// state to being plain data: saved by one process, loaded by another.
#include "tool.hpp"

#include "pointup/pointup.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

extern "C" int c_api_failures(char* why, std::size_t size);

namespace {

TEST(CApi, EveryCallWorksFromC)
{
    char why[256] = "";
    EXPECT_EQ(c_api_failures(why, sizeof why), 0) << why;
}

class State : public TempDir {};

// Converts `in` (whole frames) at once with a room that holds it all.
Bytes convert(pointup_resampler& r, const Bytes& in, std::size_t frame)
{
    Bytes out(std::size_t{1} << 20);
    std::size_t used = 0;
    const std::size_t made =
        pointup_process(&r, in.data(), in.size() / frame, &used, out.data(), out.size() / frame);
    out.resize(made * frame);
    return out;
}

TEST_F(State, SavedByOneProcessGoesOnInAnother)
{
    for (const std::size_t frame :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8}}) {
        for (const std::int32_t step : {11888, 60211, 1000, 65536}) {
            const Bytes input = random_bytes(1000 * frame, frame + static_cast<std::size_t>(step));
            const std::size_t half = 499 * frame;
            pointup_resampler r;
            ASSERT_EQ(pointup_start(&r, step, frame), 0);
            Bytes out = convert(
                r, Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(half)), frame);
            write_bytes(path("state"),
                        Bytes(reinterpret_cast<const unsigned char*>(&r),
                              reinterpret_cast<const unsigned char*>(&r) + sizeof r));
            write_bytes(path("rest"),
                        Bytes(input.begin() + static_cast<std::ptrdiff_t>(half), input.end()));
            const Result done =
                run_program(POINTUP_STATE_RELOAD,
                            {path("state"), path("rest"), std::to_string(frame), path("out")});
            EXPECT_EQ(done.status, 0) << "frame " << frame << ", step " << step;
            const Bytes rest = read_bytes(path("out"));
            out.insert(out.end(), rest.begin(), rest.end());
            EXPECT_BYTES(out, closed_form(input, step, frame))
                << "frame " << frame << ", step " << step;
        }
    }
}

TEST(CApi, AnOutputOfNoRoomMayBeNull)
{
    // Under UBSan, a null pointer that reaches memcpy or memset fails here;
    // the frames taken go on where the next call starts.
    for (std::size_t k = 0; pointup_kernel_at(k) != nullptr; ++k) {
        const char* kernel = pointup_kernel_at(k);
        for (const std::size_t frame : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
            for (const std::int32_t step : {65536, 65535, 11888, 2048}) {
                pointup_resampler r;
                if (pointup_start_kernel(&r, step, frame, kernel) == POINTUP_ERROR_KERNEL_CPU)
                    continue;
                const Bytes input = random_bytes(64 * frame, frame);
                std::size_t used = 99;
                EXPECT_EQ(pointup_process(&r, input.data(), 8, &used, nullptr, 0), 0U)
                    << kernel << ", frame " << frame << ", step " << step;
                EXPECT_EQ(pointup_process(&r, nullptr, 0, nullptr, nullptr, 0), 0U) << kernel;
                Bytes out = convert(
                    r,
                    Bytes(input.begin() + static_cast<std::ptrdiff_t>(used * frame), input.end()),
                    frame);
                EXPECT_BYTES(out, closed_form(input, step, frame))
                    << kernel << ", frame " << frame << ", step " << step;
            }
            pointup_resampler r;
            if (pointup_start_kernel_exact(&r, 44100, 8000, frame, kernel) == POINTUP_OK) {
                const Bytes input = random_bytes(64 * frame, frame);
                EXPECT_EQ(pointup_process(&r, input.data(), 8, nullptr, nullptr, 0), 0U) << kernel;
            }
        }
    }
}

TEST(CApi, AStateWithAFieldChangedConvertsNothing)
{
    // Every bit of the fields that say what a call reads and writes (the
    // first 28 bytes: the check, the step or ratio, the frame width, what
    // converts), flipped one at a time: a width of 8 made 16 or 24 would
    // read past the input and write past the room.
    constexpr std::size_t FRAMES = 64;
    const Bytes input = all_values(FRAMES * 8);
    Bytes out(FRAMES * 8);
    const struct Start {
        const char* what;
        bool exact;
        std::int32_t a, b;
        std::size_t frame;
    } starts[] = {{"step 11888, frame 8", false, 11888, 0, 8},
                  {"step 1, frame 7", false, 1, 0, 7},
                  {"exact 8000 -> 44100, frame 8", true, 8000, 44100, 8},
                  {"exact 44100 -> 8000, frame 3", true, 44100, 8000, 3}};
    for (const Start& st : starts) {
        for (std::size_t bit = 0; bit < std::size_t{28} * 8; ++bit) {
            pointup_resampler r;
            ASSERT_EQ(st.exact ? pointup_start_exact(&r, st.a, st.b, st.frame)
                               : pointup_start(&r, st.a, st.frame),
                      0);
            reinterpret_cast<unsigned char*>(&r)[bit / 8] ^=
                static_cast<unsigned char>(1U << (bit % 8));
            std::size_t used = 77;
            EXPECT_EQ(
                pointup_process(&r, input.data(), FRAMES, &used, out.data(), FRAMES / st.frame), 0U)
                << st.what << ", bit " << bit;
            EXPECT_EQ(used, 0U) << st.what << ", bit " << bit;
            EXPECT_STREQ(pointup_kernel_name(&r), "none") << st.what << ", bit " << bit;
        }
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A call of every kernel and width that builds a period's table, on its own
// thread: the stack past the thread's own needs stays within the figure.
void* convert_on_thread(void* job)
{
    const auto* c = static_cast<const std::pair<const char*, std::size_t>*>(job);
    static Bytes in(std::size_t{1} << 20);
    static thread_local Bytes out;
    const std::size_t frame = c->second;
    out.resize(std::size_t{8} << 20);
    for (const bool exact : {false, true}) {
        pointup_resampler r;
        const int code = exact ? pointup_start_kernel_exact(&r, 8000, 44100, frame, c->first)
                               : pointup_start_kernel(&r, 11888, frame, c->first);
        if (code != POINTUP_OK)
            continue;
        std::size_t used = 0;
        (void)pointup_process(&r, in.data(), in.size() / frame / 8, &used, out.data(),
                              out.size() / frame);
    }
    return nullptr;
}
#endif

TEST(CApi, ACallTakesNoMoreStackThanTheHeaderSays)
{
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a thread's stack is set here through POSIX threads, and sanitizers take "
                    "more stack than the figure, which is for plain builds";
#else
    // The margin: the thread's start and this test's frames (4.4 KiB
    // measured), the C library's.
    constexpr std::size_t MARGIN = std::size_t{16} * 1024;
    for (std::size_t k = 0; pointup_kernel_at(k) != nullptr; ++k)
        for (const std::size_t frame :
             {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{8}}) {
            std::pair<const char*, std::size_t> job{pointup_kernel_at(k), frame};
            pthread_attr_t attr;
            ASSERT_EQ(pthread_attr_init(&attr), 0);
            // Some systems (64-bit ARM's 64 KiB pages) take no stack so small.
            if (pthread_attr_setstacksize(&attr, POINTUP_STACK_MAX + MARGIN) == EINVAL)
                GTEST_SKIP() << "this system's threads take no stack of "
                             << POINTUP_STACK_MAX + MARGIN << " bytes";
            pthread_t thread;
            // Past the figure, the call runs into the guard page: a crash.
            ASSERT_EQ(pthread_create(&thread, &attr, convert_on_thread, &job), 0);
            ASSERT_EQ(pthread_join(thread, nullptr), 0);
            pthread_attr_destroy(&attr);
        }
#endif
}

TEST_F(State, GarbledOrNeverStartedConvertsNothing)
{
    const Bytes input = all_values(100);
    Bytes out(1000);
    const struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {{"never started", Bytes(sizeof(pointup_resampler), 0)},
                 {"all 0xA5", Bytes(sizeof(pointup_resampler), 0xA5)},
                 {"random, seed 1", random_bytes(sizeof(pointup_resampler), 1)},
                 {"random, seed 2", random_bytes(sizeof(pointup_resampler), 2)},
                 {"random, seed 3", random_bytes(sizeof(pointup_resampler), 3)}};
    for (const Case& c : cases) {
        pointup_resampler r;
        std::memcpy(&r, c.bytes.data(), sizeof r);
        std::size_t used = 77;
        EXPECT_EQ(pointup_process(&r, input.data(), input.size(), &used, out.data(), out.size()),
                  0U)
            << c.what;
        EXPECT_EQ(used, 0U) << c.what;
        EXPECT_STREQ(pointup_kernel_name(&r), "none") << c.what;
        // Another process, told the same.
        write_bytes(path("state"), c.bytes);
        write_bytes(path("rest"), input);
        EXPECT_EQ(run_program(POINTUP_STATE_RELOAD, {path("state"), path("rest"), "1", path("out")})
                      .status,
                  3)
            << c.what;
    }
}

} // namespace

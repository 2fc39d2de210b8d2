// Memory to memory: output bytes per second of pointup_process for each
// kernel this CPU runs and each frame width, against memcpy of the same
// output size (the memory's own limit), at the tool's output block of 1 MiB
// and at an output that fits no cache, by the 16.16 rule and by the exact
// one, each as GB/s of output and the time per byte against memcpy's.
// Prints one Markdown table. With arguments it makes one case CALLS times
// over and prints nothing, for a timer of whole processes to set beside
// memcpy's run of the same output.
// Usage: pointup-memory
//        pointup-memory KERNEL FRAME FROM TO fixed|exact CALLS
//        pointup-memory memcpy FRAME FROM TO - CALLS
#include "pointup/pointup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of `work`, the best of several rounds of at least 50 ms.
template <typename Work>
double seconds_per_call(Work work)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        int calls = 0;
        const Clock::time_point start = Clock::now();
        double elapsed = 0;
        do {
            work();
            ++calls;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.05);
        best = std::min(best, elapsed / calls);
    }
    return best;
}

// One case, `calls` times into 1 MiB of output: 0, or 1 where it cannot
// start.
int one_case(char* argv[])
{
    const std::string kernel = argv[1];
    const std::size_t frame = std::strtoul(argv[2], nullptr, 10);
    const auto from = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10));
    const auto to = static_cast<std::int32_t>(std::strtol(argv[4], nullptr, 10));
    const bool exact = std::strcmp(argv[5], "exact") == 0;
    const long calls = std::strtol(argv[6], nullptr, 10);
    constexpr std::size_t SIZE = std::size_t{1} << 20;
    std::vector<unsigned char> in(SIZE + 64);
    std::vector<unsigned char> out(SIZE);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 151 + 13);
    std::int32_t step = 0;
    if (frame == 0 || pointup_step(from, to, &step) != 0)
        return 1;
    const std::size_t room = SIZE / frame;
    const std::size_t frames = room * static_cast<std::size_t>(step) / 65536;
    pointup_resampler started;
    if (kernel != "memcpy" &&
        (exact ? pointup_start_kernel_exact(&started, from, to, frame, kernel.c_str())
               : pointup_start_kernel(&started, step, frame, kernel.c_str())) != 0)
        return 1;
    for (long c = 0; c < calls; ++c) {
        if (kernel == "memcpy") {
            std::memcpy(out.data(), in.data(), room * frame);
        } else {
            pointup_resampler r = started;
            std::size_t used = 0;
            (void)pointup_process(&r, in.data(), frames, &used, out.data(), room);
        }
        asm volatile("" : : "r"(out.data()) : "memory");
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 7)
        return one_case(argv);
    if (argc != 1)
        return 2;
    const struct Rate {
        const char* name;
        std::int32_t from, to;
    } rates[] = {{"8000→44100", 8000, 44100},
                 {"44100→48000", 44100, 48000},
                 {"11025→44100", 11025, 44100},
                 {"22050→44100", 22050, 44100},
                 {"8000→48000", 8000, 48000}};
    const std::size_t sizes[] = {std::size_t{1} << 20, std::size_t{64} << 20};
    const std::size_t widths[] = {1, 2, 3, 4, 8};
    std::vector<unsigned char> in(std::size_t{64} << 20);
    std::vector<unsigned char> out(std::size_t{64} << 20);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 151 + 13);
    std::printf(
        "| kernel | frame | rate | output | GB/s | × memcpy's time | exact: kernel | GB/s | "
        "× memcpy's time |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const std::size_t size : sizes) {
        const double copy = seconds_per_call([&] {
            std::memcpy(out.data(), in.data(), size);
            asm volatile("" : : "r"(out.data()) : "memory");
        });
        for (std::size_t i = 0; pointup_kernel_at(i) != nullptr; ++i) {
            const char* k = pointup_kernel_at(i);
            pointup_resampler r;
            if (pointup_start_kernel(&r, POINTUP_STEP_MAX, 1, k) != 0)
                continue;
            for (const std::size_t frame : widths)
                for (const Rate& rate : rates) {
                    std::int32_t step = 0;
                    pointup_resampler fixed;
                    pointup_resampler exact;
                    if (pointup_step(rate.from, rate.to, &step) != 0 ||
                        pointup_start_kernel(&fixed, step, frame, k) != 0 ||
                        pointup_start_kernel_exact(&exact, rate.from, rate.to, frame, k) != 0)
                        return 1;
                    const std::size_t room = size / frame;
                    const std::size_t frames = room * static_cast<std::size_t>(step) / 65536;
                    const auto timed = [&](const pointup_resampler& started) {
                        return seconds_per_call([&] {
                            // A fresh start is a copy: the state is plain data.
                            r = started;
                            std::size_t used = 0;
                            (void)pointup_process(&r, in.data(), frames, &used, out.data(), room);
                            asm volatile("" : : "r"(out.data()) : "memory");
                        });
                    };
                    const double t = timed(fixed);
                    const double e = timed(exact);
                    const double bytes = static_cast<double>(room * frame);
                    // Times per byte: memcpy's of `size`, these of `bytes`.
                    const double copy_per_byte = copy / static_cast<double>(size);
                    std::printf("| %s | %zu | %s | %zu KiB | %.2f | %.2f | %s | %.2f | %.2f |\n",
                                pointup_kernel_name(&fixed), frame, rate.name, size >> 10,
                                bytes / t / 1e9, t / bytes / copy_per_byte,
                                pointup_kernel_name(&exact), bytes / e / 1e9,
                                e / bytes / copy_per_byte);
                }
        }
        std::printf("| memcpy | | | %zu KiB | %.2f | 1.00 |\n", size >> 10,
                    static_cast<double>(size) / copy / 1e9);
    }
    return 0;
}

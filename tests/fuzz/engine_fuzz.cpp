// Fuzzes the engine: the first four bytes are the step (any 32-bit value, so
// refused steps are fuzzed too), the rest are the samples. Every engine's
// output is checked against the rule: ceil(N * 65536 / step) samples, sample
// i being input sample floor(i * step / 65536); nothing for refused steps.
#include "resample.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the smallest steps from writing gigabytes for a few input bytes.
constexpr std::uint64_t MAX_OUTPUT = std::uint64_t{1} << 19;

void check(void (*engine)(std::FILE*, std::FILE*, std::int32_t), std::int32_t step,
           const unsigned char* samples, std::size_t n)
{
    // fmemopen refuses an empty buffer; a stream at its end stands in.
    static unsigned char none = 0;
    std::FILE* in =
        n > 0 ? fmemopen(const_cast<unsigned char*>(samples), n, "rb") : fmemopen(&none, 1, "rb");
    char* out_data = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = open_memstream(&out_data, &out_size);
    if (in == nullptr || out == nullptr)
        std::abort();
    if (n == 0)
        (void)std::fgetc(in);
    engine(in, out, step);
    if (std::ferror(in) != 0 || std::ferror(out) != 0 || std::fclose(in) != 0 ||
        std::fclose(out) != 0)
        std::abort();

    const auto ustep = static_cast<std::uint64_t>(step);
    const std::uint64_t expected =
        step_supported(step) ? (std::uint64_t{n} * PHASE_ONE + ustep - 1) / ustep : 0;
    if (out_size != expected)
        std::abort();
    for (std::uint64_t i = 0; i < expected; ++i)
        if (static_cast<unsigned char>(out_data[i]) != samples[i * ustep / PHASE_ONE])
            std::abort();
    std::free(out_data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::int32_t step = 0;
    std::memcpy(&step, data, sizeof step);
    const unsigned char* samples = data + 4;
    std::size_t n = size - 4;
    if (step_supported(step) &&
        std::uint64_t{n} * PHASE_ONE / static_cast<std::uint64_t>(step) > MAX_OUTPUT)
        n = static_cast<std::size_t>(MAX_OUTPUT * static_cast<std::uint64_t>(step) / PHASE_ONE);
    check(resample_point, step, samples, n);
    check(resample_point_portable, step, samples, n);
    return 0;
}

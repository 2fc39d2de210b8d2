// Fuzzes the engine: the first four bytes are the step (any 32-bit value, so
// refused steps are fuzzed too), the next two the sizes of the input pieces
// and of the output room, the rest are the samples. Every kernel through the
// core, and the stream driver, are checked against the rule: ceil(N * 65536 /
// step) samples, sample i being input sample floor(i * step / 65536); nothing
// for refused steps.
#include "kernels.hpp"
#include "resample.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the smallest steps from writing gigabytes for a few input bytes.
constexpr std::uint64_t MAX_OUTPUT = std::uint64_t{1} << 19;

unsigned char got[MAX_OUTPUT];

void check_output(std::int32_t step, const unsigned char* samples, std::size_t n,
                  const unsigned char* out, std::uint64_t size)
{
    const auto ustep = static_cast<std::uint64_t>(step);
    const std::uint64_t expected =
        step_supported(step) ? (std::uint64_t{n} * PHASE_ONE + ustep - 1) / ustep : 0;
    if (size != expected)
        std::abort();
    for (std::uint64_t i = 0; i < expected; ++i)
        if (out[i] != samples[i * ustep / PHASE_ONE])
            std::abort();
}

void check_core(const Kernel& kernel, std::int32_t step, std::size_t piece, std::size_t room,
                const unsigned char* samples, std::size_t n)
{
    Resampler r = resampler_start(step, &kernel);
    std::uint64_t made = 0;
    std::size_t at = 0;
    do {
        const std::size_t size = n - at < piece ? n - at : piece;
        std::size_t used = 0;
        for (;;) {
            // A faulty kernel must not write past the buffer before the
            // check sees its output is too long.
            const std::size_t window = room < MAX_OUTPUT - made ? room : MAX_OUTPUT - made;
            const Progress p =
                resample_process(r, samples + at + used, size - used, got + made, window);
            used += p.used;
            made += p.made;
            if (p.made < window || window == 0)
                break;
        }
        if (used != size)
            std::abort();
        at += size;
    } while (at < n);
    check_output(step, samples, n, got, made);
}

void check_stream(std::int32_t step, const unsigned char* samples, std::size_t n)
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
    const StreamResult r = resample_stream(in, out, step);
    if (r.failed != StreamResult::NONE || std::fclose(in) != 0 || std::fclose(out) != 0)
        std::abort();
    check_output(step, samples, n, reinterpret_cast<unsigned char*>(out_data), out_size);
    std::free(out_data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    std::int32_t step = 0;
    std::memcpy(&step, data, sizeof step);
    const std::size_t piece = std::size_t{data[4]} * 7 + 1;
    const std::size_t room = std::size_t{data[5]} * 13 + 1;
    const unsigned char* samples = data + 6;
    std::size_t n = size - 6;
    if (step_supported(step) &&
        std::uint64_t{n} * PHASE_ONE / static_cast<std::uint64_t>(step) > MAX_OUTPUT / 2)
        n = static_cast<std::size_t>(MAX_OUTPUT / 2 * static_cast<std::uint64_t>(step) / PHASE_ONE);
    for (const Kernel& k : kernels())
        if (usable(k))
            check_core(k, step, piece, room, samples, n);
    check_stream(step, samples, n);
    return 0;
}

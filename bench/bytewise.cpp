// The byte-per-call loop as a program, for the benchmark's baseline column:
// pointup-bytewise input output from [to].
#include "bytewise.hpp"
#include "pointup/pointup.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::int32_t rate(const char* text)
{
    return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

} // namespace

int main(int argc, char* argv[])
{
    std::int32_t step = 0;
    if ((argc != 4 && argc != 5) ||
        pointup_step(rate(argv[3]), argc == 5 ? rate(argv[4]) : 44100, &step) != 0)
        return 2;
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr)
        return 1;
    const bool ok = resample_bytewise(in, out, step);
    (void)std::fclose(in);
    return std::fclose(out) == 0 && ok ? 0 : 1;
}

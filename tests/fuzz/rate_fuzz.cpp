// Fuzzes the rate parser against strtoll clamped to 32 bits, over arbitrary
// bytes (a NUL ends the text, as on a command line).
#include "cli.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const long long wide = std::strtoll(text.c_str(), nullptr, 10);
    constexpr long long max = std::numeric_limits<std::int32_t>::max();
    constexpr long long min = std::numeric_limits<std::int32_t>::min();
    const long long expected = wide > max ? max : wide < min ? min : wide;
    if (parse_rate(text.c_str()) != expected)
        std::abort();
    return 0;
}

// Fuzzes the rate parser over arbitrary bytes (a NUL ends the text, as on a
// command line): a plain integer reads as strtoll clamped to 32 bits, and
// one followed by a fraction or k never crashes.
#include "cli.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    char* end = nullptr;
    const long long wide = std::strtoll(text.c_str(), &end, 10);
    const app::Rate r = app::parse_rate(text.c_str());
    if (*end == '.' || *end == 'k' || end == text.c_str())
        return 0;
    constexpr long long max = std::numeric_limits<std::int32_t>::max();
    constexpr long long min = std::numeric_limits<std::int32_t>::min();
    const long long expected = wide > max ? max : wide < min ? min : wide;
    if (r.hz != expected || !r.whole)
        std::abort();
    return 0;
}

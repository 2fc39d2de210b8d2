// The moves of positions by the hold: from input frames to the output
// frames that hold them, and of counts of samples to the output's rate.
#include "container.hpp"

namespace container {

std::uint64_t first_holding(const Move& m, std::uint64_t k)
{
    // The least i with i * num >= k * den; k < 2^33 and den < 2^31 where
    // it is asked (32-bit positions), so k * den fits.
    const std::uint64_t scaled = k * m.den;
    return scaled / m.num + (scaled % m.num != 0 ? 1 : 0);
}

std::uint64_t at_new_rate(const Move& m, std::uint64_t t)
{
    // In two parts, so that t * to cannot overflow where the result fits.
    const std::uint64_t whole = t / m.from;
    const std::uint64_t rest = t % m.from;
    if (whole > UINT64_MAX / m.to)
        return UINT64_MAX;
    return whole * m.to + rest * m.to / m.from;
}

} // namespace container

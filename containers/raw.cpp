// Raw audio: frames and nothing else, so no header to read or write.
#include "rooms.hpp"

namespace container {

namespace {

std::size_t feed(Reading& r, const unsigned char* /*data*/, std::size_t /*size*/)
{
    r.verdict = Verdict::TAKEN;
    return 0;
}

std::size_t no_header(const Layout& /*l*/, unsigned char* /*out*/)
{
    return 0;
}

std::uint64_t no_limit(const Format& /*f*/)
{
    return UNKNOWN_SIZE - 1;
}

std::size_t no_end(const Layout& /*l*/, unsigned char* /*out*/)
{
    return 0;
}

const char* holds_any(const Format& /*f*/)
{
    return nullptr;
}

// Raw frames are written as they come.
Format as_it_is(const Format& f)
{
    return f;
}

} // namespace

const Container RAW{
    .name = "raw",
    .feed = feed,
    .write_header = no_header,
    .max_data = no_limit,
    .cannot_hold = holds_any,
    .write_end = no_end,
    .streams = true,
    .holds_as = as_it_is,
};

} // namespace container

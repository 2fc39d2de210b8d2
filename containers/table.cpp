// The table of containers, and how an input's first bytes pick one.
#include "rooms.hpp"

#include <cstring>

namespace container {

namespace {

const Container* const TABLE[] = {&RAW, &WAV};

} // namespace

std::span<const Container* const> containers()
{
    return TABLE;
}

const Container& raw()
{
    return RAW;
}

const Container* named(const char* name)
{
    for (const Container* c : TABLE)
        if (std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

const Container* told_by(const unsigned char* data, std::size_t size)
{
    bool undecided = false;
    for (const Container* c : TABLE) {
        if (c->may_begin == nullptr || !c->may_begin(data, size))
            continue;
        if (size >= c->magic_bytes)
            return c;
        undecided = true;
    }
    return undecided ? nullptr : &RAW;
}

Reading begin_reading(const Container& c)
{
    Reading r;
    r.part_need = c.magic_bytes;
    return r;
}

Format pcm_format(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate)
{
    Format f{};
    f.coding = Coding::PCM;
    f.channels = channels;
    f.bits = bits;
    f.frame_bytes = static_cast<std::uint16_t>(channels * bits / 8);
    f.rate = rate;
    return f;
}

} // namespace container

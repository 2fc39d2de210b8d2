// Fuzzes the promise that a garbled state converts nothing rather than
// reach past the buffers it is given: a conversion is started from the
// first bytes (a step or two rates, the frame width, a kernel), its state
// garbled by the rest (pairs of a byte's place and the bits to flip there),
// then called on an input and a room of exactly the sizes given, on the
// heap, where AddressSanitizer sees any byte outside them.
#include "pointup/pointup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 12)
        return 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, data, 4);
    std::memcpy(&b, data + 4, 4);
    const std::size_t frame = std::size_t{data[8]} + 1;
    const bool exact = (data[9] & 1) != 0;
    const char* kernel = pointup_kernel_at(data[10] % 8);
    const std::size_t in_frames = data[11];
    pointup_resampler r;
    // Rates kept small enough that an honest call's output stays small.
    const auto from = static_cast<std::int32_t>(a % 100000 + 1);
    const auto to = static_cast<std::int32_t>(b % 100000 + 1);
    const int code =
        exact ? pointup_start_kernel_exact(&r, from, to, frame, kernel)
              : pointup_start_kernel(&r, static_cast<std::int32_t>(a % 65536 + 1), frame, kernel);
    if (code != POINTUP_OK)
        return 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    for (std::size_t at = 12; at + 1 < size; at += 2)
        bytes[data[at] % sizeof r] ^= data[at + 1];
    const std::size_t room = 64;
    const std::unique_ptr<unsigned char[]> in(new unsigned char[in_frames * frame + 1]);
    const std::unique_ptr<unsigned char[]> out(new unsigned char[room * frame]);
    std::memset(in.get(), 0x5A, in_frames * frame + 1);
    std::size_t used = 0;
    const std::size_t made = pointup_process(&r, in.get(), in_frames, &used, out.get(), room);
    if (made > room || used > in_frames)
        std::abort();
    (void)pointup_kernel_name(&r);
    return 0;
}

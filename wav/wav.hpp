// The RIFF/WAVE container over memory: a header parsed from the bytes that
// have arrived, "need more" until it is whole, and a header written for a
// format and sizes. No descriptors, so a fuzzer drives it directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wav {

// The bytes that tell a WAV file: "RIFF", a size, "WAVE".
inline constexpr std::size_t MAGIC_BYTES = 12;

// Whether the first `size` bytes (fewer than MAGIC_BYTES while they arrive)
// can begin a WAV file.
bool may_be_wav(const unsigned char* data, std::size_t size);

// The longest fmt chunk kept (WAVE_FORMAT_EXTENSIBLE takes 40 bytes).
inline constexpr std::size_t FMT_MAX = 64;

// Format tags, as in the fmt chunk (or an EXTENSIBLE one's sub-format).
inline constexpr std::uint16_t PCM = 1;
inline constexpr std::uint16_t IEEE_FLOAT = 3;
inline constexpr std::uint16_t ALAW = 6;
inline constexpr std::uint16_t MULAW = 7;
inline constexpr std::uint16_t EXTENSIBLE = 0xFFFE;

struct Format {
    std::uint16_t tag; // the sample format: PCM, IEEE_FLOAT, ALAW or MULAW
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t block_align; // bytes per frame
    std::uint16_t bits;        // bits per sample, as stored
    // The fmt chunk as read (or made), copied into the output with the new
    // rate, so that an EXTENSIBLE one keeps its sub-format and channel mask.
    std::uint16_t fmt_size;
    unsigned char fmt[FMT_MAX];
};

// A data size of 0 or 0xFFFFFFFF: to the end of the input (a streamed WAV).
inline constexpr std::uint64_t UNKNOWN_SIZE = UINT64_MAX;

enum class Verdict { NEED_MORE, WAV, BAD };

// A header being read, chunk by chunk: the RIFF header, then any chunks
// (fmt, LIST, fact, JUNK, ... each padded to an even size) up to the header
// of the data chunk.
struct Parser {
    Verdict verdict = Verdict::NEED_MORE;
    // When BAD: why, and for a format not taken, its tag (else 0).
    const char* problem = nullptr;
    std::uint16_t refused_tag = 0;
    Format format{};
    std::uint64_t data_size = 0; // bytes of audio, or UNKNOWN_SIZE

    // Where the parser is: the fixed part being gathered, or a chunk body
    // being skipped or kept.
    int stage = 0;
    unsigned char part[FMT_MAX + 1] = {};
    std::size_t part_have = 0;
    std::size_t part_need = MAGIC_BYTES;
    std::uint64_t skip = 0;
    std::size_t fmt_bytes = 0;
    bool have_format = false;
};

// Takes bytes from `data` until the header is whole or found bad; returns how
// many it took. Once the verdict is WAV, the bytes it did not take are audio.
std::size_t feed(Parser& p, const unsigned char* data, std::size_t size);

// The most bytes a header takes: RIFF, fmt, data.
inline constexpr std::size_t HEADER_MAX = 12 + 8 + FMT_MAX + 8;

// The bytes of a header: RIFF, fmt, data.
std::size_t header_size(const Format& f);

// The largest data chunk a header of `f` can describe.
std::uint64_t max_data(const Format& f);

// Writes the header of `f` at `rate` with `data_bytes` of audio
// (UNKNOWN_SIZE: 0xFFFFFFFF in both sizes, for a stream) into `out`, which
// holds header_size(f) bytes; returns that size.
std::size_t write_header(const Format& f, std::uint32_t rate, std::uint64_t data_bytes,
                         unsigned char* out);

// The PCM format of raw frames: `channels` samples of `bits` each,
// EXTENSIBLE beyond two channels or 16 bits.
Format pcm_format(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate);

} // namespace wav

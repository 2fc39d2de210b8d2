// The containers the tool reads and writes, behind one interface: each reads
// its header from the bytes that have arrived and writes a header and an end
// for a format and sizes, all over memory, so a fuzzer drives each directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace container {

// A size that is not known before the end of the input (a stream's).
inline constexpr std::uint64_t UNKNOWN_SIZE = UINT64_MAX;

// How samples are coded; the engine copies frames whole whatever it is, but
// a writer must describe it.
enum class Coding : std::uint16_t { PCM, FLOAT, ALAW, MULAW };

// The audio a header describes, or the command line for raw input.
struct Format {
    Coding coding;
    std::uint16_t channels;
    std::uint16_t bits; // per sample, as stored
    std::uint16_t frame_bytes;
    std::uint32_t rate; // 0 where the container gives none (raw)
    // The header's own record of the format, copied by a writer of the same
    // kind so that what the fields above do not hold is kept (the sub-format
    // and channel mask of an EXTENSIBLE fmt chunk): its chunk ID and body.
    char record_id[4];
    std::uint16_t record_size;
    unsigned char record[64];
};

// The PCM format of raw frames: `channels` samples of `bits` each.
Format pcm_format(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate);

enum class Verdict { NEED_MORE, TAKEN, BAD };

// The largest fixed part a reader gathers before it looks at it: a WAV fmt
// chunk of the longest kind kept, with its pad byte.
inline constexpr std::size_t PART_MAX = 65;

// A header being read. The reader fills the first fields; the rest is where
// it is in the bytes: the fixed part being gathered (a file header, a chunk
// header, a chunk body kept), or a chunk body being skipped.
struct Reading {
    Verdict verdict = Verdict::NEED_MORE;
    char problem[80] = {}; // when BAD: why, as the message says it
    Format format{};
    std::uint64_t data_size = UNKNOWN_SIZE; // bytes of audio

    int stage = 0;
    unsigned char part[PART_MAX] = {};
    std::size_t part_have = 0;
    std::size_t part_need = 0;
    std::uint64_t skip = 0;
    std::size_t kept_bytes = 0; // of the chunk body being kept
    bool have_format = false;
};

// The most bytes a header or an end written by any container takes.
inline constexpr std::size_t HEADER_MAX = 128;
inline constexpr std::size_t END_MAX = 8;

// One container: how its files begin, how its header is read and how its
// header and end are written.
struct Container {
    const char* name; // as -t takes it
    // The bytes that tell it, and whether the first `size` of them (fewer
    // while they arrive) can begin one; 0 and null for raw, which is what
    // no other is.
    std::size_t magic_bytes;
    bool (*may_begin)(const unsigned char* data, std::size_t size);
    // Takes bytes until the header is whole (TAKEN) or found BAD; returns how
    // many it took. Once TAKEN, the bytes it did not take are audio.
    std::size_t (*feed)(Reading& r, const unsigned char* data, std::size_t size);
    // Why an input that ends before its header does is refused.
    const char* header_cut_short;
    // Writes the header of `f` at `rate` for `data_bytes` of audio
    // (UNKNOWN_SIZE: what a stream declares) into `out`, which holds
    // HEADER_MAX bytes; returns its size.
    std::size_t (*write_header)(const Format& f, std::uint32_t rate, std::uint64_t data_bytes,
                                unsigned char* out);
    // The most audio a header of `f` can declare, and why more is refused.
    std::uint64_t (*max_data)(const Format& f);
    const char* too_large;
    // What follows `data_bytes` of audio (a pad byte), into `out` of
    // END_MAX bytes; returns its size.
    std::size_t (*write_end)(std::uint64_t data_bytes, unsigned char* out);
};

// Every container, raw first.
std::span<const Container* const> containers();

// Raw audio: no header, the format from the command line.
const Container& raw();

// The container named `name`, or null.
const Container* named(const char* name);

// The container whose magic the first `size` bytes of an input hold: raw
// where no other's can; null while another's may yet (an input that ends
// then is raw).
const Container* told_by(const unsigned char* data, std::size_t size);

// A reading of `c`'s header, at its start.
Reading begin_reading(const Container& c);

} // namespace container

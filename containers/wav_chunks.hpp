// What the RIFF rooms (WAV, RIFX, Wave64) share: the fmt chunk, which
// chunks they keep, and how the kept ones are written with their
// positions moved.
#pragma once

#include "bytes.hpp"
#include "container.hpp"

namespace container {

using namespace bytes;

// The longest fmt chunk kept (WAVE_FORMAT_EXTENSIBLE takes 40 bytes).
inline constexpr std::size_t FMT_MAX = sizeof Format{}.record;

// The fmt chunk at hand: refused where it is a second or its size is out
// of range, else its body gathered (with its pad byte where `with_pad`).
void gather_format(Reading& r, bool with_pad);

// Takes the fmt chunk's body of `size` bytes from r.part (its numbers in
// big-endian order where `big_endian`), keeping it in the format in
// RIFF's order.
void take_format(Reading& r, std::size_t size, bool big_endian);

// The fmt chunk to write for `f` into `fmt`, in RIFF's order, its rate and
// byte rate left to the writer: its own where it came from a WAV header,
// else a plain one. Returns its size.
std::size_t fmt_chunk(const Format& f, unsigned char* fmt);

// Whether the chunk named `id` is one kept (as it is, or with its
// positions moved).
bool is_kept(const unsigned char* id);

// Whether a kept chunk, whole (`bytes` from its header), stays: a LIST only
// of the kinds kept.
bool keeps_whole(const unsigned char* chunk, std::size_t bytes);

// Writes the chunks of `m` from before the audio, or after it, into `out`,
// their positions moved by `move`; returns the bytes written.
std::size_t write_chunks(const Metadata* m, bool after_data, const Move& move, unsigned char* out);

// What the kept chunks of `m` mean in other families' terms: cue points
// and their labels, the sampler's note and first loop, the INFO texts.
void wav_notes_of(const Metadata& m, const Format& f, Notes& n);

// The chunks for `n`: cue points, their labels, a sampler chunk, INFO;
// nothing is left.
unsigned wav_put_notes(const Notes& n, Metadata& m, Format& f);

} // namespace container

// What the WAV room's two files share: which chunks it keeps, and how the
// kept ones are written with their positions moved.
#pragma once

#include "bytes.hpp"
#include "container.hpp"

namespace container {

using namespace bytes;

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

// The chunks for `n`: cue points, their labels, a sampler chunk, INFO.
void wav_put_notes(const Notes& n, Metadata& m, Format& f);

} // namespace container

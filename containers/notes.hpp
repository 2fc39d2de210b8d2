// What the rooms share to say their metadata in another family's terms:
// chunks made anew, texts without their NULs, markers added and found.
#pragma once

#include "container.hpp"

namespace container {

// Room in `m` for a chunk named `id` of `size` bytes, its size written in
// the byte order of its family, its pad byte zeroed: its body, or null
// (counted as dropped) when it does not fit.
unsigned char* add_chunk(Metadata& m, const char* id, std::size_t size, bool big_endian);

// A kept chunk's body, and in `size` the size its header gives (in the
// byte order of its family) within what was kept.
const unsigned char* kept_body(const Metadata& m, const Chunk& c, bool big_endian,
                               std::size_t& size);

// The IFF rooms' texts (NAME, AUTH, (c), ANNO): the first of each kind
// among the chunks of `m` into `n`, and a chunk for each text of `n` into
// `m`.
void iff_text_notes(const Metadata& m, Notes& n);
void put_iff_texts(const Notes& n, Metadata& m);

// The `size` bytes at `p` without the NULs that end them.
Text text_of(const unsigned char* p, std::size_t size);

// Adds a marker to `n`, or counts it dropped when `n` is full.
void add_marker(Notes& n, std::uint32_t id, std::uint64_t at, Text name);

// The Left bit of the loop of `n` (0: none), and of its note.
unsigned loop_left(const Notes& n);
unsigned note_left(const Notes& n);

// The marker of `n` named `id`, or null.
Marker* marker_with_id(Notes& n, std::uint32_t id);

} // namespace container

// The one chunk walker of every chunked container: a file header, then
// chunks of an ID and a size, each gathered, kept, skipped or the audio,
// from the bytes as they arrive. A room says what its IDs mean; the walker
// owns the stage, the pad, the keeping and the chunks after the audio.
#pragma once

#include "container.hpp"

#include <cstring>

namespace container::chunks {

// How a family lays out its chunks.
struct Shape {
    std::size_t file_header; // bytes before the first chunk
    std::size_t id_bytes;    // 4, or Wave64's 16-byte GUIDs
    std::size_t size_bytes;  // 4 or 8
    bool big_endian;         // of the sizes
    std::size_t align;       // chunks start at multiples of it: 2, 8, or 1 (none)
    bool size_counts_header; // Wave64's sizes count their header too
};

// What a room does with what the walker reads. The first three callbacks
// are given, the rest may be null; each is told the reading, whose `id`,
// `size` and `left` are of the chunk at hand.
struct Room {
    Shape shape;
    // After the audio, these IDs end the chunks (a format or the audio
    // again: another file's header), as does what is no chunk.
    const char* closing[3];
    // Whether the chunk named `id` (in its stored form) is kept.
    bool (*is_kept)(const unsigned char* id);
    // The file header, gathered into r.part.
    void (*file_header)(Reading& r);
    // A chunk before the audio: false where the room has no use for it, and
    // it is kept or skipped.
    bool (*chunk)(Reading& r);
    // The part of the chunk gathered into r.part.
    void (*part)(Reading& r);
    // Whether a kept chunk, whole (`bytes` from its stored header), stays;
    // null: all do.
    bool (*stays)(const unsigned char* chunk, std::size_t bytes) = nullptr;
    // Whether the chunk after the audio ends them, beside `closing`; null:
    // none does.
    bool (*ends_after)(const Reading& r) = nullptr;
    // The four bytes a chunk ID is stored as and named by; null: its first
    // four.
    void (*store_id)(const unsigned char* id, unsigned char* out) = nullptr;
    // Where the audio came before the header ended (r.data_at), the header
    // ends with the file's outer chunk (at r.form_end): whether it is whole.
    void (*form_ended)(Reading& r) = nullptr;
    // Whether nothing of it follows the audio (no chunks are read there).
    bool nothing_after = false;
};

// Takes bytes until the header is whole or found bad; then, after
// resume_after_data, the chunks after the audio.
std::size_t feed(const Room& room, Reading& r, const unsigned char* data, std::size_t size);

// The feed of a room's row.
template <const Room& R>
std::size_t feed(Reading& r, const unsigned char* data, std::size_t size)
{
    return feed(R, r, data, size);
}

// Copies the chunks of `m` from before the audio or after it, as they were
// stored, into `out`, calling move(chunk, bytes) on each copy to move its
// positions; returns the bytes written.
template <typename MovePositions>
std::size_t copy_chunks(const Metadata* m, bool after_data, unsigned char* out, MovePositions move)
{
    std::size_t n = 0;
    for (std::size_t i = 0; m != nullptr && i < m->count; ++i) {
        const Chunk& c = m->chunks[i];
        if (c.after_data != after_data)
            continue;
        std::memcpy(out + n, m->store + c.at, c.bytes);
        move(out + n, c.bytes);
        n += c.bytes;
    }
    return n;
}

// What a room answers to a chunk, or to its part:
// the first `need` bytes of its body into r.part (the rest passed over);
void gather(Reading& r, std::size_t need);
// a body with no header after the file's (its stored ID and size), kept
// or skipped as a chunk is: a file header's own answer;
void headerless(Reading& r, const char* id, std::uint64_t size);
// the chunk at hand passed over, though the room looked at it;
void skip(Reading& r);
// (with r.audio_next set) the audio after the chunk at hand;
// the audio, after `gap` bytes more of its body, of r.data_size bytes,
// which the room has set (the walker passes the rest of the chunk once it
// is read);
void audio(Reading& r, std::uint64_t gap = 0);
// the format's chunk, of a fixed part of `need` bytes gathered once: a
// second is refused by `twice`, one shorter by `too_short`;
void gather_format(Reading& r, std::size_t need, const char* twice, const char* too_short);
// no more chunks: the header is whole;
void end(Reading& r);
// a header that is bad, and why.
void refuse(Reading& r, const char* why);

// What follows the audio in a family padded even: the pad byte of an odd
// audio chunk, then the chunks kept from after the input's audio, as
// `write_chunks` writes them; its size.
using WriteChunks = std::size_t (*)(const Metadata* m, bool after_data, const Move& move,
                                    unsigned char* out);
std::size_t write_end(const Layout& l, unsigned char* out, WriteChunks write_chunks);

// Whether the `size` bytes at `p` begin a chunk of family `s` that fits in
// the `room` bytes from there: its ID printable, its size no more than
// that.
bool follows(const Shape& s, const unsigned char* p, std::size_t size, std::uint64_t room);

template <const Shape& S>
bool follows(const unsigned char* p, std::size_t size, std::uint64_t room)
{
    return follows(S, p, size, room);
}

// The bytes a chunk of `size` takes in a family's file, with its pad.
std::uint64_t aligned(const Shape& s, std::uint64_t size);

} // namespace container::chunks

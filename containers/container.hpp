// The containers the tool reads and writes, behind one interface: each reads
// its header (and the chunks after its audio) from the bytes that have
// arrived, and writes a header and an end for a format, sizes and the
// metadata it kept, all over memory, so a fuzzer drives each directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace container {

// A size that is not known before the end of the input (a stream's).
inline constexpr std::uint64_t UNKNOWN_SIZE = UINT64_MAX;

// How samples are coded; the engine copies frames whole whatever it is, but
// a writer must describe it.
enum class Coding : std::uint16_t { SIGNED, UNSIGNED, FLOAT, ALAW, MULAW };

// A coding's name, as -e takes it: signed, unsigned, float, alaw, ulaw.
const char* coding_name(Coding c);

// The coding named `name`; false when there is none.
bool coding_named(const char* name, Coding& c);

// The audio a header describes, or the command line for raw input.
struct Format {
    Coding coding;
    std::uint16_t channels;
    std::uint16_t bits; // per sample, as stored
    std::uint16_t frame_bytes;
    std::uint32_t rate; // 0 where the container gives none (raw)
    // Samples of more than a byte stored most significant byte first.
    bool big_endian;
    // A rate that is not a whole number of Hz (the old Macintosh 22254.545):
    // `rate` is its whole part, and this its fraction in 2^-64ths.
    bool rate_inexact;
    std::uint64_t rate_fraction;
    // Its channels stored one after the other, not in frames (stereo 8SVX:
    // all of the left, then all of the right, of equal lengths): each half
    // is held as one channel, and `frame_bytes` is one sample's.
    bool halves;
    // The header's own record of the format, copied by a writer of the same
    // kind so that what the fields above do not hold is kept (the sub-format
    // and channel mask of an EXTENSIBLE fmt chunk): its chunk ID and body.
    char record_id[4];
    std::uint16_t record_size;
    unsigned char record[64];
};

// The format of raw frames: `channels` samples of `bits` each, coded as
// `coding`.
Format raw_format(std::uint16_t channels, std::uint16_t bits, Coding coding, std::uint32_t rate);

// How positions move from input frames to output frames: output frame i
// holds input frame floor(i * num / den). `from` and `to` are the rates the
// output is labelled with, for what counts time rather than frames.
struct Move {
    std::uint64_t num;
    std::uint64_t den;
    std::uint32_t from;
    std::uint32_t to;
};

// The first output frame that holds input frame `k` (the output's length
// for k = the input's); the last is first_holding(k + 1) - 1.
std::uint64_t first_holding(const Move& m, std::uint64_t k);

// A position for a field of 32 bits, as every room writes one: past it,
// the field's largest value.
inline std::uint32_t clamp32(std::uint64_t v)
{
    return v > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(v);
}

// A count of samples at the input's rate, as many at the output's:
// floor(t * to / from).
std::uint64_t at_new_rate(const Move& m, std::uint64_t t);

// The most bytes of chunks kept from one input, headers and pad bytes
// included, and the most chunks; what does not fit is dropped, and said.
inline constexpr std::size_t METADATA_MAX = std::size_t{4} << 20;
inline constexpr std::size_t CHUNKS_MAX = 64;

// One chunk kept: where it is in the store (its header, its body, its pad
// byte), and whether it came after the audio.
struct Chunk {
    std::size_t at;
    std::size_t bytes;
    bool after_data;
};

// The chunks a reader keeps from its input, as they came, in memory its
// caller owns.
struct Metadata {
    unsigned char* store = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;
    Chunk chunks[CHUNKS_MAX] = {};
    std::size_t count = 0;
    bool has_fact = false; // whose count a writer writes anew
    // Chunks that were to be kept but did not fit: how many, the first's ID.
    std::size_t dropped = 0;
    char dropped_id[4] = {};
};

// What a container's metadata means where another family's container has
// its own chunks for it: markers, one loop, the note sampled, and texts.
// Positions count input frames; texts point into the metadata read.
inline constexpr std::size_t MARKERS_MAX = 4096;

struct Text {
    const unsigned char* bytes;
    std::size_t size; // without a terminating NUL
};

enum TextKind : std::size_t { NAME, AUTHOR, COPYRIGHT, COMMENT, TEXT_KINDS };

struct Marker {
    std::uint32_t id;
    std::uint64_t at; // the frame it stands before
    Text name;
};

struct Notes {
    Marker markers[MARKERS_MAX];
    std::size_t marker_count;
    std::size_t markers_dropped; // past MARKERS_MAX
    // A loop over frames [loop_start, loop_end), played forward, or forward
    // and back.
    bool looped;
    bool alternating;
    std::uint64_t loop_start;
    std::uint64_t loop_end;
    int note; // the MIDI note the sample plays as it is; -1: not said
    Text texts[TEXT_KINDS];
};

// What a container's chunks have no place for, of the notes it is given:
// a bit for each (the Left bits), and one for each text kind k,
// TEXT_LEFT << k.
inline constexpr unsigned MARKERS_LEFT = 1U << 0;
inline constexpr unsigned SOME_MARKERS_LEFT = 1U << 1; // past the most it holds
inline constexpr unsigned LOOP_LEFT = 1U << 2;
inline constexpr unsigned ALTERNATING_LEFT = 1U << 3; // a loop played forward and back
inline constexpr unsigned NOTE_LEFT = 1U << 4;
inline constexpr unsigned TEXT_LEFT = 1U << 5;

enum class Verdict { NEED_MORE, TAKEN, BAD };

// The largest fixed part a reader gathers before it looks at it: a WAV fmt
// chunk of the longest kind kept, with its pad byte.
inline constexpr std::size_t PART_MAX = 65;

// Where a reading is in the bytes: gathering a file header, a chunk
// header or a chunk's fixed part; passing the bytes before the audio;
// keeping a chunk; skipping one; done.
enum class Step : std::uint8_t { FILE_HEADER, CHUNK_HEADER, PART, GAP, KEEP, SKIP, DONE };

// A header being read. The reader fills the first fields; the rest is where
// it is in the bytes.
struct Reading {
    Verdict verdict = Verdict::NEED_MORE;
    char problem[160] = {}; // when BAD: why, as the message says it
    Format format{};
    std::uint64_t data_size = UNKNOWN_SIZE; // bytes of audio
    // The bytes of audio declared, where the header declares a size that
    // streaming writers leave before they know it (0, 0x7FFFF000,
    // 0x80000000, 0xFFFFFFFF): in a file it may be the audio's size or not,
    // which what follows it tells. UNKNOWN_SIZE: any other size.
    std::uint64_t placeholder = UNKNOWN_SIZE;
    // Where the audio starts, in bytes from the start of the input, where
    // it comes before the header ends (an AIFF's SSND before its COMM);
    // UNKNOWN_SIZE: right after it.
    std::uint64_t data_at = UNKNOWN_SIZE;
    Metadata* metadata = nullptr; // where kept chunks go; null: nowhere
    bool after_data = false;      // reading the chunks after the audio
    bool have_format = false;

    Step step = Step::FILE_HEADER;
    unsigned char part[PART_MAX] = {};
    std::size_t part_have = 0;
    std::size_t part_need = 0;
    std::uint64_t position = 0; // bytes taken from the start
    // The chunk at hand: its ID as stored, its body's size as declared, and
    // the bytes of its body and pad not yet passed.
    unsigned char id[4] = {};
    std::uint64_t size = 0;
    std::uint64_t left = 0;
    std::uint64_t gap = 0;      // bytes before the audio still to pass
    bool audio_next = false;    // the audio follows the chunk at hand
    bool headerless = false;    // a body follows the file header: r.id, r.size
    std::size_t keeping = 0;    // bytes of the chunk being kept still to come
    std::uint64_t form_end = 0; // where the file's outer chunk ends
    // The 64-bit sizes of an RF64 file, in its ds64 chunk.
    bool ds64 = false;
    std::uint64_t ds64_data_size = 0;
};

// The most bytes a kept chunk grows by when written in a family of longer
// chunk headers and pads (Wave64's GUIDs, padded to 8).
inline constexpr std::size_t CHUNK_GROWTH_MAX = 24;

// The most bytes of a header or an end written by any container, beside
// the chunks it kept (and their growth).
inline constexpr std::size_t HEADER_MAX = 160;
inline constexpr std::size_t END_MAX = 8;

// What a header and an end are written for.
struct Layout {
    Format format;
    std::uint32_t rate;
    std::uint64_t data_bytes; // UNKNOWN_SIZE: not known while it is written
    // The header is written again at the end with the sizes made: room is
    // kept for what they may need (a WAV's 64-bit sizes).
    bool rewritten;
    // Whether the chunks kept from after the input's audio follow the
    // output's, where a header counts them.
    bool chunks_after;
    const Metadata* metadata; // null: none
    Move move;
};

// The calls a coded container's codec reads and writes its stream through,
// its caller's: a read of what has arrived (its count, 0 at the end, -1
// with errno set); a write of all of `size` bytes (false with errno set),
// and where the stream may be written again from its start (a file), a
// seek to byte `at` of it.
struct Pull {
    void* context;
    std::ptrdiff_t (*read)(void* context, unsigned char* data, std::size_t size);
};

struct Push {
    void* context;
    bool (*write)(void* context, const unsigned char* data, std::size_t size);
    bool (*seek)(void* context, std::uint64_t at); // null: it cannot be
};

// How a container whose audio is coded (FLAC) turns it into frames, and
// frames into it: one stream each way at a time. Its frames are those its
// reading's format says, signed, little-endian, each sample's bits at the
// top of its bytes, as WAV holds them.
struct Codec {
    // Decodes the stream whose header `r` took, the `size` bytes at `rest`
    // having come after it, the rest through `pull`; false (why in
    // r.problem) where it cannot start.
    bool (*start_decoding)(Reading& r, const unsigned char* rest, std::size_t size, Pull pull);
    // Up to `size` bytes of frames into `out`: their count, 0 at the end of
    // the stream, or -1: a read that failed (errno set), or a stream that
    // is bad (why in `problem`, errno 0).
    std::ptrdiff_t (*decode)(unsigned char* out, std::size_t size, const char** problem);
    void (*end_decoding)();
    // Encodes frames of `l`'s format at its rate, with its metadata, at
    // `level`, through `push`; false with why where it cannot start.
    bool (*start_encoding)(const Layout& l, int level, Push push, const char** problem);
    bool (*encode)(const unsigned char* frames, std::size_t size);
    // The stream's end, and its header made whole where `push` can seek.
    bool (*end_encoding)();
};

// The compression levels a coded container is written at (FLAC's, as its
// tools number them).
inline constexpr int LEVEL_MIN = 0;
inline constexpr int LEVEL_MAX = 8;
inline constexpr int LEVEL_DEFAULT = 5;

// One container: how its files begin, how its header is read and how its
// header and end are written. Rows name their fields; what a row leaves
// out is null, 0 or false.
struct Container {
    const char* name = nullptr; // as -t takes it
    // The bytes that tell it, and whether the first `size` of them (fewer
    // while they arrive) can begin one; 0 and null for raw, which is what
    // no other is.
    std::size_t magic_bytes = 0;
    bool (*may_begin)(const unsigned char* data, std::size_t size) = nullptr;
    // Takes bytes until the header is whole (TAKEN) or found BAD; returns how
    // many it took. Once TAKEN, the bytes it did not take are audio. After
    // resume_after_data it takes the chunks that follow the audio.
    std::size_t (*feed)(Reading& r, const unsigned char* data, std::size_t size) = nullptr;
    // Why an input that ends before its header does is refused.
    const char* header_cut_short = "";
    // Writes the header for `l` into `out`, which holds HEADER_MAX bytes and
    // those of the chunks kept (each grown by up to CHUNK_GROWTH_MAX);
    // returns its size, which does not change with the sizes.
    std::size_t (*write_header)(const Layout& l, unsigned char* out) = nullptr;
    // The most audio a header can declare, and why more is refused.
    std::uint64_t (*max_data)(const Format& f) = nullptr;
    const char* too_large = "";
    // Why a header cannot describe `f` (at the output's rate), or null when
    // it can.
    const char* (*cannot_hold)(const Format& f) = nullptr;
    // What follows the audio (a pad byte, the chunks kept from after the
    // input's audio), into `out` of END_MAX bytes and those of the chunks
    // (each grown by up to CHUNK_GROWTH_MAX); returns its size.
    std::size_t (*write_end)(const Layout& l, unsigned char* out) = nullptr;
    // Whether a header of sizes not known can go into a stream; a container
    // that cannot be is refused there before anything is written.
    bool streams = false;
    // The format it stores samples of `f` in: its byte order, and the sign
    // of its 8-bit samples, which the tool turns the input's samples to.
    Format (*holds_as)(const Format& f) = nullptr;
    // Its family of chunks (null: none): chunks kept go from one container
    // to another of the same family.
    const char* family = nullptr;
    // What its chunks in `m` and its format record in `f` mean, added to
    // `n`; and its chunks for `n`, added to `m` as if read before the audio,
    // with what its format record holds of them (8SVX's loop) put in `f`,
    // returning the Left bits of what of `n` they have no place for. Null
    // where it has none.
    void (*notes_of)(const Metadata& m, const Format& f, Notes& n) = nullptr;
    unsigned (*put_notes)(const Notes& n, Metadata& m, Format& f) = nullptr;
    // Where its audio is coded: what decodes and encodes it; null: its
    // audio is frames.
    const Codec* codec = nullptr;
    // Whether the `size` bytes at `p` begin one of its chunks that fits in
    // the `room` bytes from there; null where it has no chunks.
    bool (*chunk_follows)(const unsigned char* p, std::size_t size, std::uint64_t room) = nullptr;
    // Why its input cannot be read from a stream where its audio comes
    // before its header ends (null: it never does).
    const char* audio_first_in_stream = nullptr;
    // Why its channels stored one after the other (Format::halves) go into
    // no other container.
    const char* halves_elsewhere = nullptr;
};

// `f` as a container stores it: in the byte order given, its integer
// samples of up to 8 bits coded `small` (signed or unsigned).
Format stored_as(const Format& f, bool big_endian, Coding small);

// The turns from `from` to `to`, the same samples stored otherwise: the
// bytes of each sample to reverse (0: none), and whether the top bit of
// 8-bit samples flips (signed and unsigned).
struct Turn {
    std::size_t reverse;
    bool flip;
};
Turn turn_between(const Format& from, const Format& to);

// Turns the `size` bytes of samples at `p` in place.
void apply(const Turn& t, unsigned char* p, std::size_t size);

// Every container, raw first.
std::span<const Container* const> containers();

// Raw audio: no header, the format from the command line.
const Container& raw();

// The container named `name`, or null.
const Container* named(const char* name);

// What the first `size` bytes of an input tell: a container, or the name of
// one the tool does not read and how to read it (`foreign`); neither while
// they may yet tell more. An input whose bytes tell nothing is raw.
struct Told {
    const Container* container;
    const char* foreign;
};
Told told_by(const unsigned char* data, std::size_t size);

// A reading of `c`'s header, at its start, keeping chunks in `m` (or not,
// when null).
Reading begin_reading(const Container& c, Metadata* m = nullptr);

// Turns a reading whose header was TAKEN to the chunks after the audio,
// once `audio_read` bytes of the audio have been read.
void resume_after_data(Reading& r, std::uint64_t audio_read);

// Whether `id` may name a chunk, in every family: four printable ASCII
// characters. What follows the audio and is not one is no chunk (filler, a
// tail cut off).
inline bool is_chunk_id(const unsigned char* id)
{
    for (std::size_t i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

// The bytes of the chunks of `m` that came before the audio, or after it.
std::size_t chunk_bytes(const Metadata* m, bool after_data);

// Whether the `size` bytes at `p` begin a chunk of `c`'s that fits in the
// `room` bytes from there: its ID four printable characters, its size as
// its family writes it.
bool chunk_follows(const Container& c, const unsigned char* p, std::size_t size,
                   std::uint64_t room);

// Takes out of `m` the chunks that say what frames hold (a WAV's PEAK)
// where `move` drops one of those frames, so that no chunk speaks of a
// sample the output lacks; returns the ID of the first taken, or null.
const char* drop_unheld(Metadata& m, const Move& move);

} // namespace container

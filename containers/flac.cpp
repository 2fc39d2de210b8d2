// FLAC through libFLAC, the only user of it: the header's metadata blocks
// read from the bytes that arrive, and the audio decoded into frames and
// frames encoded, through the caller's reads and writes. The stream is
// lossless: the frames are the samples it holds.
#include "bytes.hpp"
#include "chunks.hpp"
#include "notes.hpp"
#include "rooms.hpp"
#include "wav_chunks.hpp"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace container {

namespace {

using namespace bytes;
using chunks::refuse;

constexpr std::size_t MAGIC_BYTES = 4;
// A metadata block's header: whether it is the last, its type (7 bits),
// the size of its body (24 bits).
constexpr std::size_t BLOCK_HEADER_BYTES = 4;
// A foreign chunk's header, its ID and size; a form's is 12 bytes, its
// type too.
constexpr std::size_t CHUNK_HEADER = 8;
constexpr std::size_t FORM_HEADER = 12;
constexpr std::size_t STREAMINFO_BYTES = 34;
static_assert(STREAMINFO_BYTES <= sizeof Format{}.record, "a format keeps its STREAMINFO");
enum BlockType : unsigned {
    STREAMINFO = 0,
    APPLICATION = 2,
    VORBIS_COMMENT = 4,
    CUESHEET = 5,
    PICTURE = 6
};
// libFLAC's truth, an int.
constexpr FLAC__bool YES = 1;
// The blocks kept, under the IDs they are stored by.
constexpr const char* COMMENTS = "VORB";
constexpr const char* PICTURES = "PICT";
constexpr const char* CUES = "CUES";
constexpr const char* APPLICATIONS = "APPL";
// The most bytes of a picture kept; a larger one is passed over and said.
constexpr std::size_t PICTURE_MAX = std::size_t{1} << 20;

// A block's type (the low 7 bits of its header's first byte) as the ID it
// is stored and named by: "STRM" for STREAMINFO, "????" for the blocks not
// kept. A FLAC stream's numbers are big-endian; a Vorbis comment's lengths
// little-endian.
void store_id(const unsigned char* header, unsigned char* out)
{
    const unsigned type = header[0] & 0x7FU;
    const char* id = type == STREAMINFO       ? "STRM"
                     : type == VORBIS_COMMENT ? COMMENTS
                     : type == PICTURE        ? PICTURES
                     : type == CUESHEET       ? CUES
                     : type == APPLICATION    ? APPLICATIONS
                                              : "????";
    std::memcpy(out, id, 4);
}

// STREAMINFO: block sizes (2 + 2), frame sizes (3 + 3), then 20 bits of
// rate, 3 of channels less one, 5 of bits less one, 36 of samples, and the
// MD5 of the samples.
void take_streaminfo(Reading& r)
{
    const unsigned char* s = r.part;
    const std::uint64_t packed = be64(s + 10);
    const auto rate = static_cast<std::uint32_t>(packed >> 44);
    const auto channels = static_cast<std::uint16_t>(((packed >> 41) & 7) + 1);
    const auto bits = static_cast<std::uint16_t>(((packed >> 36) & 31) + 1);
    const std::uint64_t samples = packed & ((std::uint64_t{1} << 36) - 1);
    if (rate == 0)
        return refuse(r, "its rate is out of range");
    if (bits < 4)
        return refuse(r, "its samples are not of 4 to 32 bits");
    Format& f = r.format;
    f.coding = Coding::SIGNED;
    f.channels = channels;
    f.bits = bits;
    f.frame_bytes = static_cast<std::uint16_t>(channels * ((bits + 7U) / 8));
    f.rate = rate;
    std::memcpy(f.record_id, "fLaC", 4);
    f.record_size = STREAMINFO_BYTES;
    std::memcpy(f.record, s, STREAMINFO_BYTES);
    r.have_format = true;
    r.data_size = samples == 0 ? UNKNOWN_SIZE : samples * f.frame_bytes;
}

bool is_kept(const unsigned char* id)
{
    return is(id, COMMENTS) || is(id, PICTURES) || is(id, CUES) || is(id, APPLICATIONS);
}

// A block of no bytes holds nothing to keep.
bool stays(const unsigned char* /*block*/, std::size_t bytes)
{
    return bytes > 8;
}

// A block's header, in r.part: STREAMINFO first, gathered; the last one's
// end the audio's start; a picture or foreign block too large to keep
// passed over and said.
bool take_block(Reading& r)
{
    const unsigned type = r.part[0] & 0x7FU;
    if ((r.part[0] & 0x80) != 0)
        r.audio_next = true;
    if (!r.have_format) {
        if (type != STREAMINFO || r.size < STREAMINFO_BYTES)
            refuse(r, "its first block is not a STREAMINFO");
        else
            chunks::gather(r, STREAMINFO_BYTES);
        return true;
    }
    if (type == 127) {
        refuse(r, "its metadata block type is invalid");
        return true;
    }
    if ((type == PICTURE || type == APPLICATION) && r.size > PICTURE_MAX) {
        if (Metadata* m = r.metadata; m != nullptr && m->dropped++ == 0)
            std::memcpy(m->dropped_id, r.id, 4);
        chunks::skip(r);
        return true;
    }
    return false;
}

void take_magic(Reading& r)
{
    if (!is(r.part, "fLaC"))
        refuse(r, "it is not a FLAC file");
}

// "fLaC", then metadata blocks of a 1-byte type (its top bit: the last)
// and a 24-bit size, then the audio; nothing after it.
constexpr chunks::Room ROOM{
    .shape = {.file_header = MAGIC_BYTES,
              .id_bytes = 1,
              .size_bytes = 3,
              .big_endian = true,
              .align = 1,
              .size_counts_header = false},
    .closing = {},
    .is_kept = is_kept,
    .file_header = take_magic,
    .chunk = take_block,
    .part = take_streaminfo,
    .stays = stays,
    .store_id = store_id,
    .nothing_after = true,
};

bool may_begin(const unsigned char* data, std::size_t size)
{
    return std::memcmp(data, "fLaC", size < 4 ? size : 4) == 0;
}

// The decoder: the stream as libFLAC reads it (a STREAMINFO made the last
// block, then what came after the header, then what the pull gives), and
// one frame's samples waiting to be taken.
struct Decoding {
    FLAC__StreamDecoder* decoder = nullptr;
    unsigned char start[MAGIC_BYTES + BLOCK_HEADER_BYTES + STREAMINFO_BYTES];
    std::size_t start_left = 0;
    const unsigned char* rest = nullptr;
    std::size_t rest_left = 0;
    Pull pull{};
    bool read_failed = false;
    int read_errno = 0;
    bool input_ended = false; // the pull has given its end
    const char* problem = nullptr;
    std::size_t bits = 0;
    std::size_t channels = 0;
    std::size_t sample_bytes = 0;
    // A frame's samples as frames: up to 65535 frames of 8 samples of 4
    // bytes.
    unsigned char frames[65535 * 8 * 4];
    std::size_t have = 0;
    std::size_t at = 0;
    // The frames STREAMINFO says (0: not said), and those decoded.
    std::uint64_t total = 0;
    std::uint64_t decoded = 0;
};
Decoding decoding;

FLAC__StreamDecoderReadStatus read_stream(const FLAC__StreamDecoder* /*d*/, FLAC__byte buffer[],
                                          std::size_t* bytes, void* /*client*/)
{
    Decoding& d = decoding;
    std::size_t n = 0;
    if (d.start_left > 0) {
        n = std::min(*bytes, d.start_left);
        std::memcpy(buffer, d.start + sizeof d.start - d.start_left, n);
        d.start_left -= n;
    } else if (d.rest_left > 0) {
        n = std::min(*bytes, d.rest_left);
        std::memcpy(buffer, d.rest, n);
        d.rest += n;
        d.rest_left -= n;
    } else {
        const std::ptrdiff_t got = d.pull.read(d.pull.context, buffer, *bytes);
        if (got < 0) {
            d.read_failed = true;
            d.read_errno = errno;
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        n = static_cast<std::size_t>(got);
        d.input_ended = n == 0;
    }
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write_frames(const FLAC__StreamDecoder* /*d*/,
                                            const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* /*client*/)
{
    Decoding& d = decoding;
    const unsigned channels = frame->header.channels;
    const unsigned count = frame->header.blocksize;
    // Every frame is of the format STREAMINFO says, which the output is.
    if (channels != d.channels || frame->header.bits_per_sample != d.bits) {
        d.problem = "its FLAC frames change their channels or bits";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned shift = static_cast<unsigned>(8 * d.sample_bytes - d.bits);
    unsigned char* out = d.frames;
    for (unsigned i = 0; i < count; ++i)
        for (unsigned ch = 0; ch < channels; ++ch, out += d.sample_bytes)
            put_le(out, static_cast<std::uint32_t>(buffer[ch][i]) << shift, d.sample_bytes);
    d.have = static_cast<std::size_t>(out - d.frames);
    d.at = 0;
    d.decoded += count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void decode_error(const FLAC__StreamDecoder* /*d*/, FLAC__StreamDecoderErrorStatus status,
                  void* /*client*/)
{
    if (decoding.problem == nullptr)
        decoding.problem = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC
                               ? "its FLAC stream loses sync (a damaged or cut frame)"
                           : status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH
                               ? "its FLAC frame fails its CRC (damaged)"
                               : "its FLAC stream is damaged (a bad header or subframe)";
}

bool start_decoding(Reading& r, const unsigned char* rest, std::size_t size, Pull pull)
{
    Decoding& d = decoding;
    d.decoder = FLAC__stream_decoder_new();
    if (d.decoder == nullptr) {
        refuse(r, "libFLAC could not make a decoder");
        return false;
    }
    std::memcpy(d.start, "fLaC", 4);
    d.start[4] = 0x80; // the last block: STREAMINFO
    put_be(d.start + 5, STREAMINFO_BYTES, 3);
    std::memcpy(d.start + 8, r.format.record, STREAMINFO_BYTES);
    d.start_left = sizeof d.start;
    d.rest = rest;
    d.rest_left = size;
    d.pull = pull;
    d.read_failed = false;
    d.input_ended = false;
    d.problem = nullptr;
    d.bits = r.format.bits;
    d.channels = r.format.channels;
    d.sample_bytes = r.format.frame_bytes / r.format.channels;
    d.have = d.at = 0;
    d.total = r.data_size == UNKNOWN_SIZE ? 0 : r.data_size / r.format.frame_bytes;
    d.decoded = 0;
    (void)FLAC__stream_decoder_set_md5_checking(d.decoder, YES);
    if (FLAC__stream_decoder_init_stream(d.decoder, read_stream, nullptr, nullptr, nullptr, nullptr,
                                         write_frames, nullptr, decode_error,
                                         nullptr) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        FLAC__stream_decoder_process_until_end_of_metadata(d.decoder) == 0) {
        refuse(r, "libFLAC could not start decoding it");
        return false;
    }
    return true;
}

std::ptrdiff_t decode(unsigned char* out, std::size_t size, const char** problem)
{
    Decoding& d = decoding;
    while (d.at == d.have) {
        if (FLAC__stream_decoder_get_state(d.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            // A stream cut short ends there, and is said to be by the size
            // it declared; a whole one's samples are held to its MD5.
            if (d.total != 0 && d.decoded < d.total)
                return 0;
            if (FLAC__stream_decoder_finish(d.decoder) == 0) {
                *problem = "its samples do not match its MD5 signature";
                errno = 0;
                return -1;
            }
            return 0;
        }
        const bool ok = FLAC__stream_decoder_process_single(d.decoder) != 0;
        if (d.read_failed) {
            errno = d.read_errno;
            return -1;
        }
        // A frame the input ends inside of: a stream cut short, which its
        // declared length tells.
        if (d.input_ended && d.total != 0 && d.decoded < d.total)
            return 0;
        if (d.problem != nullptr || !ok) {
            *problem = d.problem != nullptr ? d.problem : "its FLAC stream is damaged";
            errno = 0;
            return -1;
        }
    }
    const std::size_t n = std::min(size, d.have - d.at);
    std::memcpy(out, d.frames + d.at, n);
    d.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

void end_decoding()
{
    if (decoding.decoder != nullptr) {
        (void)FLAC__stream_decoder_finish(decoding.decoder);
        FLAC__stream_decoder_delete(decoding.decoder);
        decoding.decoder = nullptr;
    }
}

// The encoder: the samples of frames taken, and the blocks written with
// the stream.
struct Encoding {
    FLAC__StreamEncoder* encoder = nullptr;
    Push push{};
    std::uint64_t written = 0;
    std::size_t bits = 0;
    std::size_t sample_bytes = 0;
    std::size_t channels = 0;
    FLAC__int32 samples[8192];
    // The stream's own kept, the foreign chunks, the seek table.
    FLAC__StreamMetadata* blocks[2 * CHUNKS_MAX + 8] = {};
    std::size_t block_count = 0;
};
Encoding encoding;

FLAC__StreamEncoderWriteStatus write_stream(const FLAC__StreamEncoder* /*e*/,
                                            const FLAC__byte buffer[], std::size_t bytes,
                                            std::uint32_t /*samples*/, std::uint32_t /*frame*/,
                                            void* /*client*/)
{
    Encoding& e = encoding;
    if (!e.push.write(e.push.context, buffer, bytes))
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    e.written += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_stream(const FLAC__StreamEncoder* /*e*/, FLAC__uint64 at,
                                          void* /*client*/)
{
    Encoding& e = encoding;
    if (e.push.seek == nullptr)
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    if (!e.push.seek(e.push.context, at))
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    e.written = at;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_stream(const FLAC__StreamEncoder* /*e*/, FLAC__uint64* at,
                                          void* /*client*/)
{
    if (encoding.push.seek == nullptr)
        return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *at = encoding.written;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Calls take(entry, length) on each of the stored comments' entries (after
// a vendor string: a count, then each a length and "KEY=value", the lengths
// little-endian), as far as they are whole.
template <typename Take>
void each_comment(const unsigned char* body, std::size_t size, Take take)
{
    if (size < 8)
        return;
    std::size_t at = 4 + std::size_t{le32(body)};
    if (at + 4 > size)
        return;
    const std::uint32_t count = le32(body + at);
    at += 4;
    for (std::uint32_t k = 0; k < count && at + 4 <= size; ++k) {
        const std::size_t length = le32(body + at);
        at += 4;
        if (length > size - at)
            return;
        take(body + at, length);
        at += length;
    }
}

// The stored comments into a block.
FLAC__StreamMetadata* comments_block(const unsigned char* body, std::size_t size)
{
    FLAC__StreamMetadata* b = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (b == nullptr)
        return b;
    each_comment(body, size, [b](const unsigned char* entry, std::size_t length) {
        const FLAC__StreamMetadata_VorbisComment_Entry copy{
            static_cast<FLAC__uint32>(length),
            const_cast<FLAC__byte*>(reinterpret_cast<const FLAC__byte*>(entry))};
        (void)FLAC__metadata_object_vorbiscomment_append_comment(b, copy, YES);
    });
    return b;
}

// A stored picture (its type, MIME type, description, sizes, colours and
// data, the numbers big-endian) into a block; null where it is malformed.
FLAC__StreamMetadata* picture_block(const unsigned char* body, std::size_t size)
{
    std::size_t at = 0;
    const auto string_at = [&](std::size_t& length) -> const unsigned char* {
        if (at + 4 > size)
            return nullptr;
        length = be32(body + at);
        at += 4;
        if (length > size - at)
            return nullptr;
        const unsigned char* s = body + at;
        at += length;
        return s;
    };
    if (size < 4)
        return nullptr;
    const std::uint32_t type = be32(body);
    at = 4;
    std::size_t mime_size = 0;
    std::size_t text_size = 0;
    const unsigned char* mime = string_at(mime_size);
    const unsigned char* text = mime != nullptr ? string_at(text_size) : nullptr;
    if (text == nullptr || at + 16 > size)
        return nullptr;
    const unsigned char* fields = body + at;
    at += 16;
    std::size_t data_size = 0;
    const unsigned char* data = string_at(data_size);
    if (data == nullptr)
        return nullptr;
    FLAC__StreamMetadata* b = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    if (b == nullptr)
        return nullptr;
    char mime_text[256] = {};
    char description[1024] = {};
    std::memcpy(mime_text, mime, std::min(mime_size, sizeof mime_text - 1));
    std::memcpy(description, text, std::min(text_size, sizeof description - 1));
    b->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(type);
    b->data.picture.width = be32(fields);
    b->data.picture.height = be32(fields + 4);
    b->data.picture.depth = be32(fields + 8);
    b->data.picture.colors = be32(fields + 12);
    (void)FLAC__metadata_object_picture_set_mime_type(b, mime_text, YES);
    (void)FLAC__metadata_object_picture_set_description(
        b, reinterpret_cast<FLAC__byte*>(description), YES);
    (void)FLAC__metadata_object_picture_set_data(
        b, const_cast<FLAC__byte*>(reinterpret_cast<const FLAC__byte*>(data)),
        static_cast<FLAC__uint32>(data_size), YES);
    return b;
}

// A CUESHEET: a catalogue number (128 bytes), the lead-in (64 bits), a CD
// flag and reserved bytes (259), a count of tracks; each track an offset
// (64 bits), a number, an ISRC (12), flags and reserved bytes (14) and a
// count of indices, each an offset from its track (64 bits), a number and
// 3 reserved bytes.
constexpr std::size_t CUESHEET_BYTES = 396;
constexpr std::size_t TRACK_BYTES = 36;
constexpr std::size_t INDEX_BYTES = 12;

// The stored cue sheet's tracks and indices moved by the hold, into a
// block that is no CD's any more (its lead-out 255, at the output's end
// where its `frames` are known, else moved); null where it is malformed
// or, moved, not a legal one.
FLAC__StreamMetadata* cuesheet_block(const unsigned char* body, std::size_t size, const Move& move,
                                     std::uint64_t frames)
{
    if (size < CUESHEET_BYTES)
        return nullptr;
    FLAC__StreamMetadata* b = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    if (b == nullptr)
        return nullptr;
    FLAC__StreamMetadata_CueSheet& cs = b->data.cue_sheet;
    std::memcpy(cs.media_catalog_number, body, 128);
    cs.lead_in = 0;
    cs.is_cd = 0;
    const unsigned tracks = body[CUESHEET_BYTES - 1];
    std::size_t at = CUESHEET_BYTES;
    bool whole = FLAC__metadata_object_cuesheet_resize_tracks(b, tracks) != 0;
    for (unsigned t = 0; whole && t < tracks; ++t) {
        if (at + TRACK_BYTES > size) {
            whole = false;
            break;
        }
        FLAC__StreamMetadata_CueSheet_Track& track = cs.tracks[t];
        const std::uint64_t was = be64(body + at);
        const bool lead_out = t + 1 == tracks;
        track.offset = lead_out && frames != 0 ? frames : first_holding(move, was);
        track.number = lead_out ? 255 : body[at + 8];
        std::memcpy(track.isrc, body + at + 9, 12);
        // Its flags: not audio (the top bit), pre-emphasis (the next).
        track.type = 0;
        track.pre_emphasis = 0;
        if ((body[at + 21] & 0x80) != 0)
            track.type = 1;
        if ((body[at + 21] & 0x40) != 0)
            track.pre_emphasis = 1;
        const unsigned indices = body[at + TRACK_BYTES - 1];
        at += TRACK_BYTES;
        if (at + std::size_t{indices} * INDEX_BYTES > size ||
            FLAC__metadata_object_cuesheet_track_resize_indices(b, t, indices) == 0) {
            whole = false;
            break;
        }
        for (unsigned k = 0; k < indices; ++k, at += INDEX_BYTES) {
            const std::uint64_t index_was = was + be64(body + at);
            track.indices[k].offset = first_holding(move, index_was) - track.offset;
            track.indices[k].number = body[at + 8];
        }
    }
    const char* violation = nullptr;
    if (!whole || FLAC__format_cuesheet_is_legal(&cs, 0, &violation) == 0) {
        FLAC__metadata_object_delete(b);
        return nullptr;
    }
    return b;
}

void free_blocks()
{
    for (std::size_t i = 0; i < encoding.block_count; ++i)
        FLAC__metadata_object_delete(encoding.blocks[i]);
    encoding.block_count = 0;
}

// The blocks of the output: its comments and pictures, and a seek table
// where it is a file of a known length.
const Metadata* foreign_as_own(const Metadata& m, const Format& f);
void merge_foreign_texts(FLAC__StreamMetadata* comments);

// The blocks of the stored chunks of `m`, their positions moved by `l`.
void add_blocks(const Metadata& m, const Layout& l, std::uint64_t frames)
{
    Encoding& e = encoding;
    for (std::size_t i = 0; i < m.count; ++i) {
        std::size_t size = 0;
        const unsigned char* body = kept_body(m, m.chunks[i], true, size);
        FLAC__StreamMetadata* b = nullptr;
        if (is(body - 8, COMMENTS))
            b = comments_block(body, size);
        else if (is(body - 8, PICTURES))
            b = picture_block(body, size);
        else if (is(body - 8, CUES))
            b = cuesheet_block(body, size, l.move, frames);
        if (b != nullptr && e.block_count < std::size(e.blocks) - 1)
            e.blocks[e.block_count++] = b;
        else if (b != nullptr)
            FLAC__metadata_object_delete(b);
    }
}

// APPLICATION blocks `id` of the form from `form` to `end`, as flac keeps
// them: the form's header (12 bytes), the audio chunk's header at `audio`
// (with what its `audio_bytes` hold beside the audio), every other chunk
// whole; all or none.
unsigned char foreign_out[METADATA_MAX + CHUNKS_MAX * CHUNK_GROWTH_MAX + HEADER_MAX];

void add_form_blocks(const char* id, const unsigned char* form, const unsigned char* end,
                     const unsigned char* audio, std::size_t audio_bytes, bool big_endian)
{
    const auto bytes_at = [&](const unsigned char* c) -> std::size_t {
        return c == form    ? FORM_HEADER
               : c == audio ? audio_bytes
                            : CHUNK_HEADER + padded(big_endian ? be32(c + 4) : le32(c + 4));
    };
    Encoding& e = encoding;
    std::size_t count = 0;
    for (const unsigned char* c = form; c < end; c += bytes_at(c))
        ++count;
    if (e.block_count + count >= std::size(e.blocks))
        return;
    const std::size_t first = e.block_count;
    for (const unsigned char* c = form; c < end; c += bytes_at(c)) {
        FLAC__StreamMetadata* b = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
        if (b != nullptr) {
            std::memcpy(b->data.application.id, id, 4);
            if (FLAC__metadata_object_application_set_data(b, const_cast<FLAC__byte*>(c),
                                                           static_cast<std::uint32_t>(bytes_at(c)),
                                                           YES) == 0) {
                FLAC__metadata_object_delete(b);
                b = nullptr;
            }
        }
        if (b == nullptr) {
            while (e.block_count > first)
                FLAC__metadata_object_delete(e.blocks[--e.block_count]);
            return;
        }
        e.blocks[e.block_count++] = b;
    }
}

// Hands each chunk that flac kept of a WAV (blocks "riff") or an AIFF
// ("aiff") in `m` to `take`, in order, with the size it declares and the
// bytes the block holds of it, while `take` says true; false where it did
// not.
template <typename Take>
bool each_foreign(const Metadata& m, const char* id, Take take)
{
    const bool big_endian = std::strcmp(id, "aiff") == 0;
    for (std::size_t i = 0; i < m.count; ++i) {
        std::size_t size = 0;
        const unsigned char* body = kept_body(m, m.chunks[i], true, size);
        if (!is(body - 8, APPLICATIONS) || size < 4 + CHUNK_HEADER || !is(body, id))
            continue;
        const unsigned char* chunk = body + 4;
        if (!take(chunk, big_endian ? be32(chunk + 4) : le32(chunk + 4), size - 4))
            return false;
    }
    return true;
}

// What of a foreign chunk the room whose blocks are read makes its own.
enum class Own { NO, TAKEN, AUDIO, REFUSED };

// Whether the foreign chunk at `chunk`, of which its block holds `bytes`,
// is the header of a form of `type`.
bool is_form(const unsigned char* chunk, std::size_t bytes, const char* type)
{
    return bytes >= FORM_HEADER && is(chunk + CHUNK_HEADER, type);
}

// The chunks of the blocks `id` of `m` that `keeps` (a chunk and its
// declared size) in `kept` as their room keeps them, those after the audio
// chunk marked so, and those that `own` makes its own handed to it (with
// the bytes its block holds): true where every block is a chunk that flac
// writes and none is refused.
unsigned char foreign_store[METADATA_MAX];

template <typename Keeps, typename Takes>
bool foreign_chunks(const Metadata& m, const char* id, Metadata& kept, Keeps keeps, Takes own)
{
    const bool big_endian = std::strcmp(id, "aiff") == 0;
    kept = {};
    kept.store = foreign_store;
    kept.capacity = sizeof foreign_store;
    bool after = false;
    const bool whole = each_foreign(
        m, id, [&](const unsigned char* chunk, std::size_t declared, std::size_t bytes) {
            if (!is_chunk_id(chunk))
                return false;
            const Own taken = own(chunk, declared, bytes);
            after = after || taken == Own::AUDIO;
            if (taken != Own::NO)
                return taken != Own::REFUSED;
            if (declared > bytes - CHUNK_HEADER)
                return false;
            if (!keeps(chunk, declared))
                return true;
            if (unsigned char* copy =
                    add_chunk(kept, reinterpret_cast<const char*>(chunk), declared, big_endian);
                copy != nullptr) {
                std::memcpy(copy, chunk + CHUNK_HEADER, declared);
                kept.chunks[kept.count - 1].after_data = after;
            }
            return true;
        });
    return whole && after && kept.dropped == 0;
}

// A WAV's header and chunks for the output into foreign_out, from the
// form's header, format and fact chunks and the chunks kept of the input's:
// the sizes, rate and frames the output's, the chunks' positions moved by
// the hold as a WAV's are. The end, or null where the sizes pass 32 bits.
unsigned char* write_riff(const unsigned char* form, const unsigned char* fmt,
                          const unsigned char* fact, const Metadata& kept, const Layout& l,
                          std::uint64_t frames, unsigned char*& data)
{
    unsigned char* at = foreign_out;
    std::memcpy(at, form, FORM_HEADER);
    at += FORM_HEADER;
    const std::size_t fmt_bytes = CHUNK_HEADER + padded(le32(fmt + 4));
    std::memcpy(at, fmt, fmt_bytes);
    const std::uint64_t align = le16(fmt + CHUNK_HEADER + 12);
    put_le32(at + CHUNK_HEADER + 4, l.rate);
    put_le32(at + CHUNK_HEADER + 8, clamp32(std::uint64_t{l.rate} * align));
    at += fmt_bytes;
    if (fact != nullptr) {
        const std::size_t fact_bytes = CHUNK_HEADER + padded(le32(fact + 4));
        std::memcpy(at, fact, fact_bytes);
        put_le32(at + CHUNK_HEADER, clamp32(frames));
        at += fact_bytes;
    }
    at += write_chunks(&kept, false, l.move, at);
    const std::uint64_t audio = frames * align;
    data = at;
    put_id(data, "data");
    put_le32(data + 4, clamp32(audio));
    at += CHUNK_HEADER;
    at += write_chunks(&kept, true, l.move, at);
    const std::uint64_t riff = static_cast<std::uint64_t>(at - foreign_out) - 8 + padded(audio);
    if (riff > UINT32_MAX)
        return nullptr;
    put_le32(foreign_out + 4, riff);
    return at;
}

// A WAV's own chunks among those flac kept: the header and the format and
// frames, copied whole with their pads, and the audio's.
struct RiffOwn {
    const unsigned char* form = nullptr;
    const unsigned char* fmt = nullptr;
    const unsigned char* fact = nullptr;

    Own operator()(const unsigned char* chunk, std::size_t declared, std::size_t bytes)
    {
        constexpr std::size_t FMT_MIN = 16;
        const bool whole = padded(declared) <= bytes - CHUNK_HEADER;
        if (is(chunk, "RIFF"))
            return is_form(chunk, bytes, "WAVE") ? (form = chunk, Own::TAKEN) : Own::REFUSED;
        if (is(chunk, "data"))
            return Own::AUDIO;
        if (is(chunk, "fmt "))
            return whole && declared >= FMT_MIN ? (fmt = chunk, Own::TAKEN) : Own::REFUSED;
        if (is(chunk, "fact"))
            return whole && declared >= 4 ? (fact = chunk, Own::TAKEN) : Own::REFUSED;
        return is(chunk, "ds64") ? Own::REFUSED : Own::NO;
    }
};

bool riff_keeps(const unsigned char* chunk, std::size_t declared)
{
    return container::is_kept(chunk) && keeps_whole(chunk, CHUNK_HEADER + declared);
}

// What `flac --keep-foreign-metadata` keeps of a WAV file, written again
// for the output: the format chunk as it came, the chunks a WAV keeps.
// None where they are not a RIFF file's with a format and a data chunk (an
// RF64's are left, as sizes past 32 bits), or its format's frames are not
// the stream's (no file flac made).
void add_riff_blocks(const Metadata& m, const Layout& l, std::uint64_t frames)
{
    RiffOwn own;
    Metadata kept;
    if (!foreign_chunks(m, "riff", kept, riff_keeps, std::ref(own)) || own.form == nullptr ||
        own.fmt == nullptr || le16(own.fmt + CHUNK_HEADER + 12) != l.format.frame_bytes)
        return;
    unsigned char* data = nullptr;
    if (const unsigned char* end = write_riff(own.form, own.fmt, own.fact, kept, l, frames, data);
        end != nullptr)
        add_form_blocks("riff", foreign_out, end, data, CHUNK_HEADER, false);
}

// The same of an AIFF file, whose header and COMM the AIFF room writes for
// the output, SSND's header and its offset and block size the block flac
// keeps of it, and the pad of odd audio none. (AIFF-C's are left.)
void add_aiff_blocks(const Metadata& m, const Layout& l, std::uint64_t frames)
{
    constexpr std::size_t SSND_HEAD = 16;
    bool form = false;
    Metadata kept;
    const auto keeps = [](const unsigned char* chunk, std::size_t /*declared*/) {
        return !is(chunk, "FVER");
    };
    const auto own = [&](const unsigned char* chunk, std::size_t /*declared*/, std::size_t bytes) {
        if (is(chunk, "FORM"))
            return is_form(chunk, bytes, "AIFF") ? (form = true, Own::TAKEN) : Own::REFUSED;
        if (is(chunk, "SSND"))
            return Own::AUDIO;
        return is(chunk, "COMM") ? Own::TAKEN : Own::NO;
    };
    if (!foreign_chunks(m, "aiff", kept, keeps, own) || !form)
        return;
    const Format f = AIFF.holds_as(l.format);
    const Layout a{f, l.rate, frames * f.frame_bytes, false, true, &kept, l.move};
    const std::size_t header = AIFF.write_header(a, foreign_out);
    const std::size_t pad = (a.data_bytes & 1) != 0 ? 1 : 0;
    const std::size_t end = AIFF.write_end(a, foreign_out + header);
    std::memmove(foreign_out + header, foreign_out + header + pad, end - pad);
    add_form_blocks("aiff", foreign_out, foreign_out + header + end - pad,
                    foreign_out + header - SSND_HEAD, SSND_HEAD, true);
}

void make_blocks(const Layout& l, bool file)
{
    Encoding& e = encoding;
    free_blocks();
    const std::uint64_t frames =
        l.data_bytes == UNKNOWN_SIZE ? 0 : l.data_bytes / l.format.frame_bytes;
    if (l.metadata != nullptr) {
        add_blocks(*l.metadata, l, frames);
        // A WAV's or an AIFF's chunks that flac kept, said in FLAC's own.
        if (const Metadata* own = foreign_as_own(*l.metadata, l.format); own != nullptr)
            add_blocks(*own, l, frames);
        for (std::size_t i = 0; i < e.block_count; ++i)
            if (e.blocks[i]->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
                merge_foreign_texts(e.blocks[i]);
    }
    if (!file || frames == 0)
        return;
    if (l.metadata != nullptr) {
        add_riff_blocks(*l.metadata, l, frames);
        add_aiff_blocks(*l.metadata, l, frames);
    }
    // A point every 10 seconds, as the flac tool places them.
    FLAC__StreamMetadata* table = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    if (table != nullptr &&
        FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(table, 10 * l.rate,
                                                                                 frames) != 0 &&
        FLAC__metadata_object_seektable_template_sort(table, YES) != 0)
        e.blocks[e.block_count++] = table;
    else if (table != nullptr)
        FLAC__metadata_object_delete(table);
}

bool start_encoding(const Layout& l, int level, Push push, const char** problem)
{
    Encoding& e = encoding;
    e.encoder = FLAC__stream_encoder_new();
    if (e.encoder == nullptr) {
        *problem = "libFLAC could not make an encoder";
        return false;
    }
    e.push = push;
    e.written = 0;
    e.bits = l.format.bits;
    e.channels = l.format.channels;
    e.sample_bytes = l.format.frame_bytes / l.format.channels;
    const std::uint64_t frames =
        l.data_bytes == UNKNOWN_SIZE ? 0 : l.data_bytes / l.format.frame_bytes;
    make_blocks(l, push.seek != nullptr);
    FLAC__StreamEncoder* enc = e.encoder;
    (void)FLAC__stream_encoder_set_channels(enc, l.format.channels);
    (void)FLAC__stream_encoder_set_bits_per_sample(enc, l.format.bits);
    (void)FLAC__stream_encoder_set_sample_rate(enc, l.rate);
    (void)FLAC__stream_encoder_set_compression_level(enc, static_cast<std::uint32_t>(level));
    // Into a stream, its length is not said: 0, as libFLAC streams.
    (void)FLAC__stream_encoder_set_total_samples_estimate(enc, push.seek != nullptr ? frames : 0);
    (void)FLAC__stream_encoder_set_metadata(enc, e.blocks,
                                            static_cast<std::uint32_t>(e.block_count));
    const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
        enc, write_stream, push.seek != nullptr ? seek_stream : nullptr,
        push.seek != nullptr ? tell_stream : nullptr, nullptr, nullptr);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        *problem = init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                       ? FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(enc)]
                       : FLAC__StreamEncoderInitStatusString[init];
        return false;
    }
    return true;
}

bool encode(const unsigned char* frames, std::size_t size)
{
    Encoding& e = encoding;
    const std::size_t per_call = std::size(e.samples) / e.channels * e.channels;
    std::size_t samples = size / e.sample_bytes;
    while (samples > 0) {
        const std::size_t n = std::min(samples, per_call);
        for (std::size_t i = 0; i < n; ++i, frames += e.sample_bytes) {
            // Its bits, from the top of its bytes, sign-extended.
            const std::uint64_t top = le(frames, e.sample_bytes) << (64 - 8 * e.sample_bytes);
            e.samples[i] =
                static_cast<FLAC__int32>(static_cast<std::int64_t>(top) >> (64 - e.bits));
        }
        if (FLAC__stream_encoder_process_interleaved(
                e.encoder, e.samples, static_cast<std::uint32_t>(n / e.channels)) == 0)
            return false;
        samples -= n;
    }
    return true;
}

bool end_encoding()
{
    Encoding& e = encoding;
    const bool ok = FLAC__stream_encoder_finish(e.encoder) != 0;
    FLAC__stream_encoder_delete(e.encoder);
    e.encoder = nullptr;
    free_blocks();
    return ok;
}

constexpr Codec CODEC{start_decoding, decode, end_decoding, start_encoding, encode, end_encoding};

// No header of the tool's: the encoder writes the stream's own.
std::size_t no_header(const Layout& /*l*/, unsigned char* /*out*/)
{
    return 0;
}

std::size_t no_end(const Layout& /*l*/, unsigned char* /*out*/)
{
    return 0;
}

std::uint64_t max_data(const Format& f)
{
    // STREAMINFO counts samples in 36 bits.
    return ((std::uint64_t{1} << 36) - 1) * f.frame_bytes;
}

const char* cannot_hold(const Format& f)
{
    if (f.coding != Coding::SIGNED || f.bits < 4 || f.bits > 32)
        return "FLAC holds integer PCM of 4 to 32 bits (-t wav holds the rest)";
    if (f.channels > 8)
        return "FLAC holds 1 to 8 channels (-t wav holds more)";
    if (f.rate > 1048575)
        return "FLAC holds rates of up to 1048575 Hz (-t wav holds the rest)";
    return nullptr;
}

// Frames as the codec takes and gives them: little-endian, signed.
Format holds_as(const Format& f)
{
    return stored_as(f, false, Coding::SIGNED);
}

// The comments' texts: TITLE, ARTIST, COPYRIGHT and COMMENT.
constexpr const char* TEXT_KEYS[TEXT_KINDS] = {"TITLE", "ARTIST", "COPYRIGHT", "COMMENT"};

bool key_is(const unsigned char* entry, std::size_t length, const char* key)
{
    const std::size_t n = std::strlen(key);
    if (length <= n || entry[n] != '=')
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if ((entry[i] & ~0x20) != key[i])
            return false;
    return true;
}

// The cue sheet's tracks as markers, each where its index 1 is (or its
// first index), numbered as the tracks are.
void cue_notes(const unsigned char* body, std::size_t size, Notes& n)
{
    if (size < CUESHEET_BYTES)
        return;
    const unsigned tracks = body[CUESHEET_BYTES - 1];
    std::size_t at = CUESHEET_BYTES;
    for (unsigned t = 0; t < tracks && at + TRACK_BYTES <= size; ++t) {
        const std::uint64_t offset = be64(body + at);
        const unsigned number = body[at + 8];
        const unsigned indices = body[at + TRACK_BYTES - 1];
        at += TRACK_BYTES;
        if (at + std::size_t{indices} * INDEX_BYTES > size)
            return;
        std::uint64_t start = indices > 0 ? be64(body + at) : 0;
        for (unsigned k = 0; k < indices; ++k)
            if (body[at + k * INDEX_BYTES + 8] == 1)
                start = be64(body + at + k * INDEX_BYTES);
        at += std::size_t{indices} * INDEX_BYTES;
        if (number != 170 && number != 255)
            add_marker(n, number, offset + start, {nullptr, 0});
    }
}

// What `flac --keep-foreign-metadata` keeps of a WAV or an AIFF file, in
// APPLICATION blocks "riff" and "aiff" (a chunk each, with its header):
// their markers, loop, note and texts, as their own rooms read them, after
// the stream's own. Their texts point into stores that last the run.
unsigned char foreign_stores[2][METADATA_MAX];
Metadata foreign[2];

void foreign_notes(const Metadata& m, const Format& f, Notes& n)
{
    for (const std::size_t family : {std::size_t{0}, std::size_t{1}}) {
        const bool riff = family == 0;
        Metadata& kept = foreign[family];
        kept = {};
        kept.store = foreign_stores[family];
        kept.capacity = sizeof foreign_stores[family];
        (void)each_foreign(
            m, riff ? "riff" : "aiff",
            [&](const unsigned char* chunk, std::size_t declared, std::size_t bytes) {
                // The form's header and the audio's chunk are no metadata.
                if (declared > bytes - CHUNK_HEADER || !is_chunk_id(chunk) || is(chunk, "RIFF") ||
                    is(chunk, "FORM") || is(chunk, "data") || is(chunk, "SSND"))
                    return true;
                const char* id = reinterpret_cast<const char*>(chunk);
                if (unsigned char* copy = add_chunk(kept, id, declared, !riff); copy != nullptr)
                    std::memcpy(copy, chunk + CHUNK_HEADER, declared);
                return true;
            });
        if (kept.count > 0)
            (riff ? WAV : AIFF).notes_of(kept, f, n);
    }
}

// The stream's own: its cue sheet's tracks and its comments' texts.
void own_notes(const Metadata& m, Notes& n)
{
    for (std::size_t i = 0; i < m.count; ++i) {
        std::size_t size = 0;
        const unsigned char* body = kept_body(m, m.chunks[i], true, size);
        if (is(body - 8, CUES))
            cue_notes(body, size, n);
        if (!is(body - 8, COMMENTS))
            continue;
        each_comment(body, size, [&n](const unsigned char* entry, std::size_t length) {
            for (std::size_t t = 0; t < TEXT_KINDS; ++t)
                if (n.texts[t].bytes == nullptr && key_is(entry, length, TEXT_KEYS[t])) {
                    const std::size_t key = std::strlen(TEXT_KEYS[t]) + 1;
                    n.texts[t] = text_of(entry + key, length - key);
                }
        });
    }
}

void notes_of(const Metadata& m, const Format& f, Notes& n)
{
    own_notes(m, n);
    foreign_notes(m, f, n);
}

// A cue sheet of the markers, in order, a track at each (up to 254) with
// its index 1 there, and a lead-out after the last (set to the output's
// end where it is known).
// Whether it kept every marker.
bool put_cues(const Notes& n, Metadata& m)
{
    constexpr std::size_t TRACKS_MAX = 254;
    std::uint64_t at[TRACKS_MAX];
    std::size_t count = 0;
    for (std::size_t j = 0; j < n.marker_count && count < TRACKS_MAX; ++j)
        at[count++] = n.markers[j].at;
    if (count == 0)
        return true;
    std::sort(at, at + count);
    const std::size_t size = CUESHEET_BYTES + count * (TRACK_BYTES + INDEX_BYTES) + TRACK_BYTES;
    unsigned char* body = add_chunk(m, CUES, size, true);
    if (body == nullptr)
        return true; // counted as dropped
    body[CUESHEET_BYTES - 1] = static_cast<unsigned char>(count + 1);
    unsigned char* track = body + CUESHEET_BYTES;
    for (std::size_t t = 0; t < count; ++t, track += TRACK_BYTES + INDEX_BYTES) {
        put_be64(track, at[t]);
        track[8] = static_cast<unsigned char>(t + 1);
        track[TRACK_BYTES - 1] = 1;
        track[TRACK_BYTES + 8] = 1; // index 1, at the track's start
    }
    put_be64(track, at[count - 1] + 1);
    track[8] = 255;
    return count == n.marker_count;
}

// A comment block of the texts, its vendor string empty (the encoder
// writes its own), and a cue sheet of the markers; a loop and a note have
// no place here.
unsigned put_notes(const Notes& n, Metadata& m, Format& /*f*/)
{
    const unsigned left = (put_cues(n, m) ? 0 : SOME_MARKERS_LEFT) | loop_left(n) | note_left(n);
    std::size_t count = 0;
    std::size_t size = 8;
    for (std::size_t t = 0; t < TEXT_KINDS; ++t)
        if (n.texts[t].size > 0) {
            ++count;
            size += 4 + std::strlen(TEXT_KEYS[t]) + 1 + n.texts[t].size;
        }
    unsigned char* body = count > 0 ? add_chunk(m, COMMENTS, size, true) : nullptr;
    if (body == nullptr)
        return left;
    put_le32(body + 4, count);
    std::size_t at = 8;
    for (std::size_t t = 0; t < TEXT_KINDS; ++t)
        if (const Text& text = n.texts[t]; text.size > 0) {
            const std::size_t key = std::strlen(TEXT_KEYS[t]);
            put_le32(body + at, key + 1 + text.size);
            std::memcpy(body + at + 4, TEXT_KEYS[t], key);
            body[at + 4 + key] = '=';
            std::memcpy(body + at + 4 + key + 1, text.bytes, text.size);
            at += 4 + key + 1 + text.size;
        }
    return left;
}

// The markers and texts of the foreign chunks of `m` that its own blocks
// do not say (no cue sheet, or no comments, of its own), as FLAC's own
// blocks; null where there are none. (The foreign chunks themselves are
// written again too, into a file: add_riff_blocks, add_aiff_blocks.)
Notes foreign_said;
unsigned char said_store[METADATA_MAX];
Metadata said;

const Metadata* foreign_as_own(const Metadata& m, const Format& f)
{
    bool foreign_kept = false;
    bool cues = false;
    bool comments = false;
    for (std::size_t i = 0; i < m.count; ++i) {
        const unsigned char* id = m.store + m.chunks[i].at;
        foreign_kept = foreign_kept || is(id, APPLICATIONS);
        cues = cues || is(id, CUES);
        comments = comments || is(id, COMMENTS);
    }
    foreign_said = {};
    foreign_said.note = -1;
    if (!foreign_kept)
        return nullptr;
    foreign_notes(m, f, foreign_said);
    if (cues)
        foreign_said.marker_count = 0;
    // Texts go into the stream's own comments where it has them.
    Text texts[TEXT_KINDS] = {};
    if (comments)
        for (std::size_t t = 0; t < TEXT_KINDS; ++t)
            std::swap(texts[t], foreign_said.texts[t]);
    said = {};
    said.store = said_store;
    said.capacity = sizeof said_store;
    Format unused = f;
    (void)put_notes(foreign_said, said, unused);
    for (std::size_t t = 0; t < TEXT_KINDS; ++t)
        foreign_said.texts[t] = texts[t];
    return said.count > 0 ? &said : nullptr;
}

// The foreign texts the stream's own comments lack, added to them.
void merge_foreign_texts(FLAC__StreamMetadata* comments)
{
    for (std::size_t t = 0; t < TEXT_KINDS; ++t) {
        const Text& text = foreign_said.texts[t];
        if (text.size == 0 ||
            FLAC__metadata_object_vorbiscomment_find_entry_from(comments, 0, TEXT_KEYS[t]) >= 0)
            continue;
        char value[1024] = {};
        std::memcpy(value, text.bytes, std::min(text.size, sizeof value - 1));
        FLAC__StreamMetadata_VorbisComment_Entry entry{};
        if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, TEXT_KEYS[t],
                                                                           value) != 0)
            (void)FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, 0);
    }
}

} // namespace

const Container FLAC{
    .name = "flac",
    .magic_bytes = MAGIC_BYTES,
    .may_begin = may_begin,
    .feed = chunks::feed<ROOM>,
    .header_cut_short = "its FLAC header ends before its audio",
    .write_header = no_header,
    .max_data = max_data,
    .too_large = "a FLAC stream holds less than 2^36 frames",
    .cannot_hold = cannot_hold,
    .write_end = no_end,
    .streams = true,
    .holds_as = holds_as,
    .family = "flac",
    .notes_of = notes_of,
    .put_notes = put_notes,
    .codec = &CODEC,
};

} // namespace container

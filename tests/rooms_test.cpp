// RIFX, Wave64, CAF and Sun/NeXT audio through the built tool: the files
// SoX, FFmpeg and libsndfile make are held by the rule, from files and
// pipes, and theirs read the tool's; compressed kinds refused by name; and
// the walker's pads and turns that every room shares.
#include "iff_bytes.hpp"
#include "model.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <algorithm>
#include <string>

#ifndef _WIN32
namespace {

class Rooms : public Tool {};

// Signed little-endian samples of `bits` bits, `channels` to a frame: every
// byte value, in an order that shows a frame out of place.
Bytes samples(std::size_t frames, int bits, int channels)
{
    return random_bytes(
        frames * static_cast<std::size_t>(bits / 8) * static_cast<std::size_t>(channels), 0x5EED);
}

#define NEED_SNDFILE()                                                                             \
    do {                                                                                           \
        NEED_MAKERS();                                                                             \
        if (!have("sndfile-convert"))                                                              \
            GTEST_SKIP() << "sndfile-convert (sndfile-programs) makes and reads files here";       \
    } while (0)

TEST_F(Rooms, PeersFilesAreHeldByTheRuleFromFilesAndPipes)
{
    NEED_SNDFILE();
    // in.wav is made from in.raw; each peer writes it in a container, which
    // the tool holds into a WAV, from the file and from a pipe.
    const struct Case {
        const char* make; // from in.wav to the file named last
        const char* name;
    } cases[] = {
        {"sox in.wav -B -t wav", "sox.rifx"},
        {"sndfile-convert -endian=big in.wav", "sndfile.rifx.wav"},
        {"sox in.wav", "sox.w64"},
        {"ffmpeg -v error -y -i in.wav -c:a pcm_sBITSle -f w64", "ffmpeg.w64"},
        {"sndfile-convert in.wav", "sndfile.w64"},
        {"ffmpeg -v error -y -i in.wav -c:a pcm_sBITSbe -f caf", "ffmpeg.caf"},
        {"sndfile-convert in.wav", "sndfile.caf"},
        {"sndfile-convert -endian=little in.wav", "sndfile.le.caf"},
        {"sox in.wav", "sox.au"},
        {"ffmpeg -v error -y -i in.wav -c:a pcm_sBITSbe -f au", "ffmpeg.au"},
        {"sndfile-convert in.wav", "sndfile.au"},
    };
    for (const int bits : {16, 24, 32}) {
        const int channels = bits == 24 ? 2 : 1;
        const std::size_t frame =
            static_cast<std::size_t>(bits / 8) * static_cast<std::size_t>(channels);
        // FFmpeg counts the pad after Wave64's audio as audio: frames of
        // whole multiples of 8 bytes keep it out.
        const Bytes in = samples(1000, bits, channels);
        write_bytes(path("in.raw"), in);
        ASSERT_EQ(sh("$P -t wav -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
                     " in.raw in.wav 8000 8000")
                      .status,
                  0);
        const Bytes wanted = closed_form(in, exact_step(8000, 11025), frame);
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + " of " + std::to_string(bits) + " bits";
            // FFmpeg is told the samples' width, which it would change.
            std::string make = c.make;
            if (const std::size_t at = make.find("BITS"); at != std::string::npos)
                make.replace(at, 4, std::to_string(bits));
            ASSERT_EQ(sh(make + " " + c.name).status, 0) << what;
            for (const char* way : {"$P -t wav -r 11025 FILE out.wav",
                                    "cat FILE | $P -t wav -r 11025 - - >out.wav"}) {
                std::string script = way;
                script.replace(script.find("FILE"), 4, c.name);
                const Result r = sh(script);
                ASSERT_EQ(r.status, 0) << what << ", " << way << ": " << r.out;
                EXPECT_BYTES(wav_audio(read_bytes(path("out.wav"))), wanted) << what << ", " << way;
            }
        }
    }
}

TEST_F(Rooms, PeersReadTheToolsFilesAndStreams)
{
    NEED_SNDFILE();
    const Bytes in = samples(777, 16, 2);
    write_bytes(path("in.raw"), in);
    ASSERT_EQ(sh("$P -t wav -c 2 -b 16 in.raw in.wav 8000 8000").status, 0);
    const Bytes wanted = closed_form(in, exact_step(8000, 22050), 4);
    // FFmpeg 5.1 reads RIFX's samples as little-endian: SoX and libsndfile
    // read it here.
    const struct Case {
        const char* type;
        const char* reader; // from out to s16le frames in back.raw
        bool streams;
    } cases[] = {
        {"rifx", "sox -t wav out -t raw back.raw", true},
        {"rifx", "sndfile-convert out back.wav && sox back.wav -t raw back.raw", false},
        {"w64", "ffmpeg -v error -f w64 -i out -f s16le back.raw", false},
        {"w64", "sndfile-convert out back.wav && sox back.wav -t raw back.raw", false},
        {"w64", "sox -t w64 out -t raw back.raw", false},
        {"caf", "ffmpeg -v error -f caf -i out -f s16le back.raw", true},
        {"caf", "sndfile-convert out back.wav && sox back.wav -t raw back.raw", false},
        {"au", "ffmpeg -v error -f au -i out -f s16le back.raw", true},
        {"au", "sox -t au out -t raw back.raw", true},
        {"au", "sndfile-convert out back.wav && sox back.wav -t raw back.raw", false},
    };
    for (const Case& c : cases) {
        const std::string t = c.type;
        std::string reader = c.reader;
        const std::string ext = t == "rifx" ? "wav" : t;
        // The readers tell a container by its name's ending.
        for (std::size_t at = 0; (at = reader.find("out", at)) != std::string::npos; at += 4)
            reader.replace(at, 3, "out." + ext);
        for (const bool piped : {false, true}) {
            if (piped && !c.streams)
                continue;
            const std::string make = piped ? "cat in.wav | $P -t " + t + " -r 22050 - - >out." + ext
                                           : "$P -t " + t + " -r 22050 in.wav out." + ext;
            const std::string what = t + (piped ? " into a pipe, " : " ") + "read by " + c.reader;
            ASSERT_EQ(sh(make).status, 0) << what;
            const Result r = sh("rm -f back.raw back.wav && " + reader);
            ASSERT_EQ(r.status, 0) << what << ": " << r.out;
            EXPECT_BYTES(read_bytes(path("back.raw")), wanted) << what;
        }
    }
}

TEST_F(Rooms, EveryRoomConvertsExactlyToEveryOther)
{
    // Signed 16-bit stereo through each pair of rooms and back into WAV:
    // the samples are turned, never changed.
    const Bytes in = samples(333, 16, 2);
    write_bytes(path("in.raw"), in);
    ASSERT_EQ(sh("$P -t wav -c 2 -b 16 in.raw a.wav 8000 8000").status, 0);
    const Bytes wanted = closed_form(in, exact_step(8000, 12000), 4);
    const char* const types[] = {"wav", "rifx", "w64", "caf", "au", "aiff", "aifc"};
    for (const char* from : types)
        for (const char* to : types) {
            const std::string what = std::string(from) + " to " + to;
            const std::string script = std::string("$P -t ") + from +
                                       " a.wav x.1 8000 8000 && $P -t " + to +
                                       " -r 12000 x.1 x.2 && $P -t wav x.2 b.wav 12000 12000";
            const Result r = sh(script);
            ASSERT_EQ(r.status, 0) << what << ": " << r.out;
            EXPECT_BYTES(wav_audio(read_bytes(path("b.wav"))), wanted) << what;
        }
}

TEST_F(Rooms, CompressedKindsAreRefusedByName)
{
    NEED_MAKERS();
    const struct Case {
        const char* make;
        const char* name;
        const char* line;
    } cases[] = {
        {"ffmpeg -v error -f lavfi -i sine=d=0.01:r=8000 -c:a alac -f caf", "alac.caf",
         "its CAF format 'alac' is compressed or unknown"},
        {"ffmpeg -v error -f lavfi -i sine=d=0.01:r=8000 -c:a adpcm_ms -f w64", "adpcm.w64",
         "its WAV format 0x0002 is compressed or unknown"},
        {"printf '.snd\\000\\000\\000\\030\\000\\000\\000\\004\\000\\000\\000\\027\\000\\000\\037"
         "\\100\\000\\000\\000\\001abcd' >",
         "g721.au", "its Sun/NeXT encoding 23 is compressed or unknown"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sh(std::string(c.make) + " " + c.name).status, 0) << c.name;
        const Result r = sh(std::string("$P -r 16000 ") + c.name + " out");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, std::string("Can't read \"") + c.name + "\": " + c.line + "\n");
        EXPECT_FALSE(fs::exists(path("out"))) << c.name;
    }
}

TEST_F(Rooms, WhatARoomCannotHoldIsRefusedBeforeTheOutputIsOpened)
{
    write_bytes(path("in.raw"), Bytes(64, 0x55));
    ASSERT_EQ(sh("$P -t wav -b 16 in.raw in.wav 8000 8000").status, 0);
    const struct Case {
        const char* run;
        std::string line;
    } cases[] = {
        {"$P -t caf -e unsigned -b 16 in.raw out 8000 16000",
         "CAF holds signed PCM, float, A-law and mu-law samples (-e signed, or -t raw)"},
        {"$P -t au -e unsigned -b 16 in.raw out 8000 16000",
         "Sun/NeXT audio holds signed PCM, float, A-law and mu-law samples (-e signed, or -t raw)"},
        {"$P -t au -e signed -b 64 in.raw out 8000 16000",
         "Sun/NeXT audio holds PCM samples of 8, 16, 24 or 32 bits and float ones of 32 or 64 "
         "(-t wav holds the rest)"},
        {"$P -t w64 -e unsigned -b 16 in.raw out 8000 16000",
         "Wave64 holds samples of more than 8 bits signed (-e signed, or -t raw)"},
        {"cat in.wav | $P -t w64 -r 16000 - - 2>&1 >/dev/null",
         "its container has no size for a stream of unknown length: " + streaming_types()},
    };
    for (const Case& c : cases) {
        const Result r = sh(c.run);
        EXPECT_EQ(r.status, 2) << c.run;
        EXPECT_EQ(r.out, std::string("Can't write \"") + (c.run[0] == 'c' ? "-" : "out") +
                             "\": " + c.line + "\n")
            << c.run;
        EXPECT_FALSE(fs::exists(path("out"))) << c.run;
    }
}

TEST_F(Rooms, MetadataGoesThroughTheNewRooms)
{
    // A WAV's cue point through Wave64 and back comes out where WAV to WAV
    // puts it; an annotation of .au is an AIFF's ANNO and back.
    const Bytes audio = all_values(400);
    write_bytes(path("cued.wav"), whole_wav(fmt_body(1, 1, 8000, 16), audio,
                                            {false, {{"cue ", cue_body({{1, 7}})}}, {}}));
    ASSERT_EQ(sh("$P -r 16000 cued.wav direct.wav && $P -t w64 -r 16000 cued.wav cued.w64 && "
                 "$P -t wav cued.w64 back.wav 16000 16000")
                  .status,
              0);
    const Bytes direct = read_bytes(path("direct.wav"));
    const Bytes back = read_bytes(path("back.wav"));
    const std::size_t d = find_chunk(direct, "cue ");
    const std::size_t b = find_chunk(back, "cue ");
    ASSERT_NE(d, 0U);
    ASSERT_NE(b, 0U);
    EXPECT_EQ(le32(back, b + 4 + 4), 14U) << "frame 7 at twice the rate";
    EXPECT_BYTES(Bytes(back.begin() + static_cast<std::ptrdiff_t>(b),
                       back.begin() + static_cast<std::ptrdiff_t>(b + 28)),
                 Bytes(direct.begin() + static_cast<std::ptrdiff_t>(d),
                       direct.begin() + static_cast<std::ptrdiff_t>(d + 28)));

    Bytes au{'.', 's', 'n', 'd', 0, 0, 0, 32, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0x1F, 0x40, 0, 0, 0, 1};
    for (const char ch : std::string("take two"))
        au.push_back(static_cast<unsigned char>(ch));
    au.insert(au.end(), {1, 2, 3, 4});
    write_bytes(path("noted.au"), au);
    ASSERT_EQ(sh("$P -t aiff -r 16000 noted.au noted.aiff && $P -t au noted.aiff again.au").status,
              0);
    const Bytes aiff = read_bytes(path("noted.aiff"));
    const std::size_t anno = find_iff(aiff, "ANNO");
    ASSERT_NE(anno, 0U);
    EXPECT_EQ(std::string(aiff.begin() + static_cast<std::ptrdiff_t>(anno),
                          aiff.begin() + static_cast<std::ptrdiff_t>(anno + 8)),
              "take two");
    const Bytes again = read_bytes(path("again.au"));
    ASSERT_GE(again.size(), 32U);
    EXPECT_EQ(std::string(again.begin() + 24, again.begin() + 32), "take two");
}

TEST_F(Rooms, WhatARoomHasNoPlaceForIsSaid)
{
    // An 8-bit WAV with a cue point, a sampler chunk (note 60, a loop) and a
    // name, into each room of another family: what the room's chunks cannot
    // say is named in one line, and the conversion goes on.
    Bytes info{'I', 'N', 'F', 'O'};
    chunk(info, "INAM", {'B', 'e', 'l', 'l', 0});
    Bytes alternating = smpl_body(125000, 1, 100, 199);
    alternating[40] = 1; // the loop's type: forward and back
    const struct Case {
        const char* writer;
        bool forward;
        const char* line; // "": none
    } cases[] = {
        {"aiff", true, ""},
        {"8svx", true, "its markers and note have no place in the 8svx output, and are dropped"},
        {"8svx", false,
         "its markers, back-and-forth loop and note have no place in the 8svx output, and are "
         "dropped"},
        {"caf", true, "its loop and note have no place in the caf output, and are dropped"},
        {"au", true,
         "its markers, loop, note and name have no place in the au output, and are dropped"},
        {"flac", true, "its loop and note have no place in the flac output, and are dropped"},
    };
    for (const Case& c : cases) {
        if (std::string(c.writer) == "flac" && !flac_built())
            continue;
        write_bytes(path("in.wav"),
                    whole_wav(fmt_body(1, 1, 8000, 8), all_values(400),
                              {false,
                               {{"cue ", cue_body({{1, 100}})},
                                {"smpl", c.forward ? smpl_body(125000, 1, 100, 199) : alternating},
                                {"LIST", info}},
                               {}}));
        const std::string run = std::string("$P -t ") + c.writer + " -r 16000 in.wav out";
        const Result r = sh(run);
        EXPECT_EQ(r.status, 0) << run;
        EXPECT_EQ(r.out, *c.line == 0
                             ? std::string()
                             : std::string("Can't keep all of \"in.wav\": ") + c.line + "\n")
            << run << (c.forward ? "" : ", the loop back and forth");
        EXPECT_TRUE(fs::exists(path("out"))) << run;
        fs::remove(path("out"));
    }
}

TEST_F(Rooms, CafMarkersAndTextsMoveAndMap)
{
    // A WAV's cue point and name into CAF at twice the rate: mark holds
    // frame 14, info the title, which FFmpeg reads; held again in CAF at
    // twice that, and into AIFF, the marker is a MARK at 28, the title NAME.
    Bytes info{'I', 'N', 'F', 'O'};
    chunk(info, "INAM", {'k', 'i', 't', 0});
    write_bytes(path("cued.wav"),
                whole_wav(fmt_body(1, 1, 8000, 16), all_values(400),
                          {false, {{"cue ", cue_body({{1, 7}})}, {"LIST", info}}, {}}));
    ASSERT_EQ(sh("$P -t caf -r 16000 cued.wav a.caf && $P -r 32000 a.caf b.caf && "
                 "$P -t aiff b.caf b.aiff 32000 32000")
                  .status,
              0);
    const Bytes caf = read_bytes(path("a.caf"));
    const std::string text(caf.begin(), caf.end());
    ASSERT_NE(text.find("mark"), std::string::npos);
    // The marker's position: 14.0 as a big-endian IEEE double.
    const std::size_t mark = text.find("mark") + 12 + 8 + 4;
    EXPECT_BYTES(Bytes(caf.begin() + static_cast<std::ptrdiff_t>(mark),
                       caf.begin() + static_cast<std::ptrdiff_t>(mark + 8)),
                 (Bytes{0x40, 0x2C, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(text.find(std::string("title\0kit\0", 10)), std::string::npos);
    if (have("ffprobe")) {
        EXPECT_EQ(sh("ffprobe -v error -show_entries format_tags=title -of csv=p=0 a.caf").out,
                  "kit\n");
    }
    const Bytes aiff = read_bytes(path("b.aiff"));
    const std::size_t marks = find_iff(aiff, "MARK");
    ASSERT_NE(marks, 0U);
    EXPECT_EQ(be32_at(aiff, marks + 4), 28U) << "the marker, at frame 28";
    const std::size_t name = find_iff(aiff, "NAME");
    ASSERT_NE(name, 0U);
    EXPECT_EQ(std::string(aiff.begin() + static_cast<std::ptrdiff_t>(name),
                          aiff.begin() + static_cast<std::ptrdiff_t>(name + 3)),
              "kit");
}

TEST_F(Rooms, ChunksAfterOddAudioAreKeptAndThePadWritten)
{
    // Three frames of 8-bit audio, then an ANNO: the pad byte after the odd
    // audio chunk is passed, the ANNO kept, and the output's FORM counts its
    // whole file.
    const Bytes audio{1, 2, 3};
    Bytes aiff = iff_file("AIFF", {{"COMM", comm(1, 3, 8, whole_rate(8000))}}, audio);
    Bytes svx = iff_file_8svx(vhdr(3, 0, 8000), audio);
    for (Bytes* f : {&aiff, &svx}) {
        iff_chunk(*f, "ANNO", {'h', 'i'});
        const std::size_t form = f->size() - 8;
        for (std::size_t i = 0; i < 4; ++i)
            (*f)[4 + i] = static_cast<unsigned char>(form >> (24 - 8 * i));
    }
    write_bytes(path("odd.aiff"), aiff);
    write_bytes(path("odd.8svx"), svx);
    for (const char* name : {"odd.aiff", "odd.8svx"}) {
        // From 8000 to 13000 Hz, 3 frames become 5: odd again.
        ASSERT_EQ(sh(std::string("$P -r 13000 ") + name + " out").status, 0) << name;
        const Bytes out = read_bytes(path("out"));
        EXPECT_EQ(out.size(), 8 + be32_at(out, 4)) << name;
        EXPECT_EQ(out.size() % 2, 0U) << name;
        EXPECT_NE(find_iff(out, "ANNO"), 0U) << name << ": the chunk after the audio";
    }
}

TEST_F(Rooms, SamplesOfFewerThanEightBitsTurnTheirSign)
{
    // 4-bit unsigned WAV samples (in the top of their byte) become signed
    // in AIFF and AIFF-C, and unsigned again in WAV.
    const Bytes values{0x00, 0x10, 0x70, 0x80, 0xF0, 0x90};
    Bytes fmt = fmt_body(1, 1, 8000, 8);
    fmt[14] = 4; // bits per sample, in a byte each
    write_bytes(path("four.wav"), whole_wav(fmt, values));
    Bytes flipped = values;
    for (unsigned char& v : flipped)
        v ^= 0x80;
    for (const char* type : {"aiff", "aifc"}) {
        const Result r = sh(std::string("$P -t ") + type + " four.wav out 8000 8000");
        ASSERT_EQ(r.status, 0) << type << ": " << r.out;
        EXPECT_BYTES(sound_of(read_bytes(path("out"))), flipped) << type;
        ASSERT_EQ(sh("$P -t wav out back.wav 8000 8000").status, 0) << type;
        EXPECT_BYTES(wav_audio(read_bytes(path("back.wav"))), values) << type;
    }
}

} // namespace
#endif

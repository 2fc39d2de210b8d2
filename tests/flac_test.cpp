// FLAC through the built tool: files the flac tool makes are held by the
// rule into FLAC, WAV and AIFF, and the tool's FLAC decodes (with flac -d,
// not the tool) to the rule's samples, from files and pipes, both rules;
// tags, pictures, the compression level, and damaged or cut streams.
#include "model.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <algorithm>
#include <string>

#ifndef _WIN32
namespace {

class Flac : public Tool {
  protected:
    void SetUp() override
    {
        Tool::SetUp();
        if (!flac_built())
            GTEST_SKIP() << "this build has no libFLAC: FLAC is refused by name";
        if (!have("flac") || !have("metaflac") || !have("sox"))
            GTEST_SKIP() << "flac, metaflac and sox make and check the FLAC files here";
    }

    // The samples of a FLAC file as flac -d decodes them, little-endian.
    Bytes decoded(const std::string& name) const
    {
        const Result r = sh("flac -s -d -f --force-raw-format --endian=little --sign=signed -o " +
                            name + ".raw " + name);
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        return read_bytes(path(name + ".raw"));
    }

    std::string said(const std::string& script) const { return sh(script).out; }
};

TEST_F(Flac, EveryWidthAndChannelCountIsHeldByTheRuleEveryWay)
{
    const struct Shape {
        int bits;
        int channels;
    } shapes[] = {{8, 1}, {16, 2}, {24, 1}, {24, 6}, {32, 2}};
    for (const Shape& s : shapes) {
        const std::size_t frame =
            static_cast<std::size_t>(s.bits / 8) * static_cast<std::size_t>(s.channels);
        const Bytes in = random_bytes(1500 * frame, static_cast<std::uint64_t>(s.bits) * 10 +
                                                        static_cast<std::uint64_t>(s.channels));
        write_bytes(path("in.raw"), in);
        const std::string shape =
            std::to_string(s.bits) + "-bit, " + std::to_string(s.channels) + " channels";
        // The flac tool's own file of these samples (8-bit WAV is unsigned:
        // the tool turns it, and flac reads it as signed again).
        ASSERT_EQ(sh("$P -t wav -e signed -c " + std::to_string(s.channels) + " -b " +
                     std::to_string(s.bits) +
                     " in.raw in.wav 8000 8000 && flac -s -f in.wav -o in.flac")
                      .status,
                  0)
            << shape;
        for (const bool exact : {false, true}) {
            const std::string rule = exact ? " --exact" : "";
            const Bytes wanted = exact ? exact_form(in, 8000, 11025, frame)
                                       : closed_form(in, exact_step(8000, 11025), frame);
            const std::string what = shape + (exact ? ", exact" : ", 16.16");
            const struct Way {
                const char* script;
                const char* out;
            } ways[] = {
                {"$P -r 11025 RULE in.flac out.flac", "out.flac"},
                {"cat in.flac | $P -t flac -r 11025 RULE - - >pipe.flac", "pipe.flac"},
                {"$P -t flac -r 11025 RULE in.wav wav.flac", "wav.flac"},
                {"cat in.wav | $P -t flac -r 11025 RULE - - >wavpipe.flac", "wavpipe.flac"},
            };
            for (const Way& w : ways) {
                std::string script = w.script;
                script.replace(script.find("RULE"), 4, rule);
                const Result r = sh(script);
                ASSERT_EQ(r.status, 0) << what << ", " << script << ": " << r.out;
                EXPECT_EQ(sh(std::string("flac -s -t ") + w.out).status, 0)
                    << what << ", " << script;
                EXPECT_BYTES(decoded(w.out), wanted) << what << ", " << script;
            }
            // Out of FLAC into WAV, from the file and from a pipe.
            for (const char* script : {"$P -t wav -r 11025 RULE in.flac out.wav",
                                       "cat in.flac | $P -t wav -r 11025 RULE - - >out.wav"}) {
                std::string s2 = script;
                s2.replace(s2.find("RULE"), 4, rule);
                ASSERT_EQ(sh(s2).status, 0) << what << ", " << s2;
                Bytes audio = wav_audio(read_bytes(path("out.wav")));
                if (s.bits == 8)
                    for (unsigned char& v : audio)
                        v ^= 0x80; // WAV's 8-bit samples are unsigned
                EXPECT_BYTES(audio, wanted) << what << ", " << s2;
            }
        }
    }
}

TEST_F(Flac, AFilesStreamInfoCountsItsFramesAndAPipesSaysNone)
{
    write_bytes(path("in.raw"), random_bytes(std::size_t{8000} * 4, 7));
    ASSERT_EQ(sh("$P -t wav -c 2 -b 16 in.raw in.wav 8000 8000 && flac -s -f in.wav -o in.flac && "
                 "$P -r 44100 in.flac file.flac && cat in.flac | $P -r 44100 - - >pipe.flac")
                  .status,
              0);
    // ceil(8000 * 65536 / floor(8000 * 65536 / 44100)) frames.
    const std::int64_t frames =
        (std::int64_t{8000} * 65536 + exact_step(8000, 44100) - 1) / exact_step(8000, 44100);
    EXPECT_EQ(said("metaflac --show-total-samples file.flac"), std::to_string(frames) + "\n");
    EXPECT_EQ(said("metaflac --show-total-samples pipe.flac"), "0\n");
    EXPECT_EQ(said("metaflac --show-sample-rate file.flac"), "44100\n");
    EXPECT_NE(said("metaflac --show-md5sum file.flac"), "00000000000000000000000000000000\n");
    EXPECT_NE(said("metaflac --list --block-type=SEEKTABLE file.flac"), "");
}

TEST_F(Flac, TagsAndPicturesMoveAndTextsMapToOtherFamilies)
{
    write_bytes(path("in.raw"), random_bytes(4000, 3));
    Bytes png(300, 0x5A);
    png[0] = 0x89;
    write_bytes(path("cover.png"), png);
    ASSERT_EQ(sh("$P -t wav -b 16 in.raw in.wav 8000 8000 && flac -s -f in.wav -o in.flac && "
                 "metaflac --set-tag=TITLE=kit --set-tag=ARTIST=me --set-tag=GENRE=drums "
                 "--import-picture-from='3|image/png|front|1x1x24/0|cover.png' in.flac && "
                 "$P -r 16000 in.flac out.flac && $P -t aiff -r 16000 in.flac out.aiff && "
                 "$P -t flac out.aiff back.flac 16000 16000")
                  .status,
              0);
    EXPECT_EQ(said("metaflac --show-tag=TITLE --show-tag=ARTIST --show-tag=GENRE out.flac"),
              "TITLE=kit\nARTIST=me\nGENRE=drums\n");
    ASSERT_EQ(sh("metaflac --export-picture-to=back.png out.flac").status, 0);
    EXPECT_BYTES(read_bytes(path("back.png")), png);
    // Into AIFF the title and artist are NAME and AUTH; back into FLAC,
    // TITLE and ARTIST again (the genre has no counterpart).
    EXPECT_EQ(said("metaflac --show-tag=TITLE --show-tag=ARTIST --show-tag=GENRE back.flac"),
              "TITLE=kit\nARTIST=me\n");
}

TEST_F(Flac, ACueSheetMovesByTheHoldAndIsNoCdAnyMore)
{
    // Tracks at 0 and 1 s, the second's index 1 at 1 s and 30 CD frames
    // (1.4 s); at twice the rate every offset doubles (a step of 32768:
    // input frame k is first held by output 2k), the lead-out too.
    write_bytes(path("in.raw"), random_bytes(std::size_t{44100} * 3 * 4, 9));
    write_bytes(path("in.cue"), [] {
        const std::string cue = "FILE \"in.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:01:30\n";
        return Bytes(cue.begin(), cue.end());
    }());
    ASSERT_EQ(
        sh("$P -t wav -c 2 -b 16 in.raw in.wav 44100 44100 && flac -s -f in.wav -o in.flac && "
           "metaflac --import-cuesheet-from=in.cue in.flac && $P -r 88200 in.flac out.flac")
            .status,
        0);
    const std::string list = said("metaflac --list --block-type=CUESHEET out.flac | grep -E "
                                  "'is CD|offset|^ *number:' | tr -s ' '");
    EXPECT_EQ(list, " is CD: false\n offset: 0\n number: 1\n offset: 0\n number: 1\n"
                    " offset: 88200\n number: 2\n offset: 0\n number: 0\n offset: 35280\n"
                    " number: 1\n offset: 264600\n number: 255 (LEAD-OUT)\n");
}

TEST_F(Flac, CuePointsAreTracksAndTracksCuePoints)
{
    // A WAV's cue points at frames 7 and 3, into FLAC at twice the rate:
    // tracks in order at 6 and 14, the lead-out at the output's 800 frames;
    // back into WAV at the same rate, cue points at 6 and 14.
    write_bytes(path("cued.wav"), whole_wav(fmt_body(1, 1, 8000, 16), Bytes(800, 1),
                                            {false, {{"cue ", cue_body({{1, 7}, {2, 3}})}}, {}}));
    ASSERT_EQ(
        sh("$P -t flac -r 16000 cued.wav c.flac && $P -t wav c.flac back.wav 16000 16000").status,
        0);
    EXPECT_EQ(said("metaflac --list --block-type=CUESHEET c.flac | grep -E 'offset|^ *number:' | "
                   "tr '\\n' ' ' | tr -s ' '"),
              " offset: 6 number: 1 offset: 0 number: 1 offset: 14 number: 2 offset: 0 number: 1 "
              "offset: 800 number: 255 (LEAD-OUT) ");
    const Bytes back = read_bytes(path("back.wav"));
    const std::size_t cue = find_chunk(back, "cue ");
    ASSERT_NE(cue, 0U);
    ASSERT_EQ(le32(back, cue), 2U);
    EXPECT_EQ(le32(back, cue + 4 + 20), 6U);
    EXPECT_EQ(le32(back, cue + 4 + 24 + 20), 14U);
}

TEST_F(Flac, ForeignChunksFlacKeptAreReadAsTheirOwnRoomsReadThem)
{
    // flac --keep-foreign-metadata keeps a WAV's cue point (frame 7) and
    // its INFO name in APPLICATION blocks: into WAV and AIFF at twice the
    // rate they are a cue point and a marker at 14 with the name; into
    // FLAC a cue sheet's track at 14 and a TITLE.
    Bytes info{'I', 'N', 'F', 'O'};
    chunk(info, "INAM", {'k', 'i', 't', 0});
    write_bytes(path("cued.wav"),
                whole_wav(fmt_body(1, 1, 8000, 16), Bytes(800, 3),
                          {false, {{"LIST", info}, {"cue ", cue_body({{1, 7}})}}, {}}));
    ASSERT_EQ(sh("flac -s -f --keep-foreign-metadata cued.wav -o in.flac 2>/dev/null && "
                 "$P -t wav -r 16000 in.flac out.wav && $P -r 16000 in.flac out.flac")
                  .status,
              0);
    const Bytes wav = read_bytes(path("out.wav"));
    const std::size_t cue = find_chunk(wav, "cue ");
    ASSERT_NE(cue, 0U);
    EXPECT_EQ(le32(wav, cue + 4 + 20), 14U);
    EXPECT_NE(find_chunk(wav, "LIST", "INFO"), 0U);
    EXPECT_EQ(said("metaflac --show-tag=TITLE out.flac"), "TITLE=kit\n");
    EXPECT_EQ(said("metaflac --list --block-type=CUESHEET out.flac | grep -E '^ *offset' | "
                   "tr '\\n' ' ' | tr -s ' '"),
              " offset: 14 offset: 0 offset: 800 ");
}

TEST_F(Flac, ForeignChunksAreWrittenAgainMovedByTheHold)
{
    // A WAV of 4001 frames (an odd count, which stays odd at 48000 Hz by
    // both rules) with a cue point and a name before its audio and a
    // sampler loop after it, and the AIFF the tool makes of it, kept by
    // flac --keep-foreign-metadata: the tool's FLAC at another rate gives
    // back, through flac -d --keep-foreign-metadata, the WAV or AIFF the
    // tool makes of the file itself, byte for byte (formats of 8 and 16
    // bits, whose format chunks both keep as they came); the cue point at
    // the frame that holds frame 1000.
    Bytes info{'I', 'N', 'F', 'O'};
    chunk(info, "INAM", {'l', 'o', 'o', 'p', 0});
    const struct Shape {
        int bits;
        int channels;
    } shapes[] = {{8, 1}, {16, 1}, {16, 2}};
    for (const Shape& s : shapes)
        for (const bool exact : {false, true}) {
            const std::size_t frame =
                static_cast<std::size_t>(s.bits / 8) * static_cast<std::size_t>(s.channels);
            write_bytes(path("in.wav"),
                        whole_wav(fmt_body(1, static_cast<std::uint16_t>(s.channels), 44100,
                                           static_cast<std::uint16_t>(s.bits)),
                                  random_bytes(4001 * frame, frame),
                                  {false,
                                   {{"cue ", cue_body({{1, 1000}})}, {"LIST", info}},
                                   {{"smpl", smpl_body(22676, 1, 2000, 2999)}}}));
            const std::string rule = exact ? "--exact -r 48000 " : "-r 48000 ";
            ASSERT_EQ(sh("$P -t aiff in.wav in.aiff 44100 44100").status, 0);
            for (const char* kind : {"wav", "aiff"}) {
                const std::string shape = std::string(kind) + ", " + std::to_string(s.bits) +
                                          "-bit, " + std::to_string(s.channels) + " channels, " +
                                          rule;
                const std::string in = std::string("in.") + kind;
                const std::string back = std::string("back.") + kind;
                const std::string direct = std::string("direct.") + kind;
                ASSERT_EQ(sh("flac -s -f --keep-foreign-metadata " + in +
                             " -o in.flac 2>/dev/null && $P " + rule +
                             "in.flac out.flac && flac -s -f -d --keep-foreign-metadata " +
                             "out.flac -o " + back + " 2>/dev/null && $P " + rule + in + " " +
                             direct)
                              .status,
                          0)
                    << shape;
                EXPECT_BYTES(read_bytes(path(back)), read_bytes(path(direct))) << shape;
            }
            const Bytes wav = read_bytes(path("back.wav"));
            const std::size_t cue = find_chunk(wav, "cue ");
            ASSERT_NE(cue, 0U);
            // The first output frame i whose frame floor(i * 44100 / 48000),
            // or floor(i * 60211 / 65536), is 1000 or past it: 1089 by both
            // rules, ceil(1000 * 48000 / 44100) and ceil(1000 * 65536 / 60211).
            EXPECT_EQ(le32(wav, cue + 4 + 20), 1089U) << rule;
        }
}

TEST_F(Flac, DamagedCutAndUnholdableStreamsAreRefused)
{
    write_bytes(path("in.raw"), random_bytes(std::size_t{44100} * 4, 11));
    ASSERT_EQ(
        sh("$P -t wav -c 2 -b 16 in.raw in.wav 44100 44100 && flac -s -f in.wav -o in.flac").status,
        0);
    const Bytes whole = read_bytes(path("in.flac"));
    Bytes damaged = whole;
    for (std::size_t i = 0; i < 64; ++i)
        damaged[whole.size() / 2 + i] ^= 0xA5;
    write_bytes(path("damaged.flac"), damaged);
    write_bytes(path("cut.flac"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                                           whole.size() / 2)));
    const struct Case {
        std::string run;
        int status;
        std::string line;
    } cases[] = {
        {"$P -r 48000 damaged.flac out.flac", 1, "Can't read \"damaged.flac\": its FLAC "},
        {"$P -r 48000 cut.flac out.flac", 1,
         "Can't read \"cut.flac\": its data ends before its declared size (--ignore-length reads "
         "what there is)"},
        {"$P --compression-level 9 -r 48000 in.flac out.flac", 2,
         "Can't use compression level \"9\": compression levels are 0 to 8"},
        {"$P -r 2000000 in.flac out.flac", 2,
         "Can't write \"out.flac\": FLAC holds rates of up to 1048575 Hz (-t wav holds the rest)"},
        {"$P -t flac -e float -b 32 in.raw out.flac 8000 8000", 2,
         "Can't write \"out.flac\": FLAC holds integer PCM of 4 to 32 bits (-t wav holds the "
         "rest)"},
    };
    for (const Case& c : cases) {
        const Result r = sh(c.run);
        EXPECT_EQ(r.status, c.status) << c.run;
        EXPECT_EQ(r.out.substr(0, c.line.size()), c.line) << c.run << ": " << r.out;
        if (c.status == 1) {
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.run << ": one line";
        }
        EXPECT_FALSE(fs::exists(path("out.flac"))) << c.run;
    }
    // What there is, when asked.
    ASSERT_EQ(sh("$P --ignore-length -r 48000 cut.flac out.flac && flac -s -t out.flac").status, 0);
}

TEST_F(Flac, EveryCompressionLevelDecodesToTheSameSamples)
{
    const Bytes in = random_bytes(std::size_t{3000} * 2, 5);
    write_bytes(path("in.raw"), in);
    const Bytes wanted = closed_form(in, exact_step(22050, 44100), 2);
    for (int level = 0; level <= 8; level += 4) {
        const std::string l = std::to_string(level);
        ASSERT_EQ(sh("$P -t flac --compression-level " + l + " -b 16 in.raw out" + l +
                     ".flac 22050 44100")
                      .status,
                  0)
            << level;
        EXPECT_BYTES(decoded("out" + l + ".flac"), wanted) << "level " << level;
    }
}

} // namespace
#endif

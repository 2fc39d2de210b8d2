// WAVs as other tools write and read them, through the built tool: live
// streams whose headers hold placeholder sizes, files cut short, other
// containers named and refused, the chunks kept and where they go each way,
// raw samples wrapped with their encoding; read back by sox, ffprobe and
// libsndfile.
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <string>

namespace {

#ifndef _WIN32

class WavTools : public Tool {
  protected:
    // What the readers say of `name` beyond its facts: nothing, for a file
    // they read without doubt.
    std::string doubts(const char* name) const
    {
        const std::string file = std::string(name);
        std::string said = sh("sox --i " + file + " 2>&1 >/dev/null; ffprobe -v warning " + file +
                              " 2>&1; sndfile-info " + file + " | grep -i -e warn -e error")
                               .out;
        return said;
    }
};

Bytes from(const Bytes& b, std::size_t at)
{
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.end()};
}

#define NEED_READERS()                                                                             \
    do {                                                                                           \
        NEED_MAKERS();                                                                             \
        if (!have("sndfile-info"))                                                                 \
            GTEST_SKIP() << "sndfile-info (sndfile-programs) reads the WAV files here";            \
    } while (0)

TEST_F(WavTools, LiveStreamsEndWhereTheirAudioDoesWhateverTheirHeaderSays)
{
    NEED_READERS();
    // arecord's header into a pipe: 2 GiB of data declared.
    Bytes arecord = wav_file({{"fmt ", fmt_body(1, 1, 8000, 16)}}, 0x80000000, all_values(2002));
    arecord[4] = 0x24;
    arecord[5] = arecord[6] = 0;
    arecord[7] = 0x80;
    write_bytes(path("arecord.wav"), arecord);
    const struct Case {
        const char* what;
        const char* maker; // writes in.wav, through a pipe
        std::uint32_t declared;
        int rate;
        std::size_t frame;
    } cases[] = {
        {"SoX", "sox -n -r 22050 -b 16 -c 2 -t wav - synth 0.3 sine 440 | cat >in.wav", 0x7FFFF000,
         22050, 4},
        {"arecord", "cat arecord.wav >in.wav", 0x80000000, 8000, 2},
        // 0xFFFFFFFF says "to the end" in a file too.
        {"FFmpeg",
         "ffmpeg -v error -f lavfi -i sine=d=0.3:r=8000 -c:a pcm_s16le -f wav - | cat >in.wav",
         0xFFFFFFFF, 8000, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sh(c.maker).status, 0) << c.what;
        const Bytes in = read_bytes(path("in.wav"));
        const std::size_t data = find_chunk(in, "data");
        ASSERT_NE(data, 0U) << c.what;
        ASSERT_EQ(le32(in, data - 4), c.declared) << c.what << " declares another size";
        const Bytes wanted = closed_form(from(in, data), exact_step(c.rate, 44100), c.frame);
        const struct Way {
            const char* command;
            bool sized;
        } ways[] = {{"cat in.wav | $P -r 44100 - out.wav", true},
                    {"cat in.wav | $P -r 44100 - - | cat >out.wav", false},
                    {"$P --ignore-length -r 44100 in.wav out.wav", true},
                    // Saved into a file, the placeholder says no more than
                    // in the pipe: the audio runs to the file's end.
                    {"$P -r 44100 in.wav out.wav", true}};
        for (const Way& w : ways) {
            const std::string what = std::string(c.what) + ": " + w.command;
            const Result r = sh(w.command);
            ASSERT_EQ(r.status, 0) << what << ": " << r.out << r.err;
            const Bytes out = read_bytes(path("out.wav"));
            const std::size_t at = find_chunk(out, "data");
            ASSERT_NE(at, 0U) << what;
            EXPECT_BYTES(from(out, at), wanted) << what;
            EXPECT_EQ(le32(out, 4), w.sized ? out.size() - 8 : 0xFFFFFFFF) << what;
            EXPECT_EQ(le32(out, at - 4), w.sized ? wanted.size() : 0xFFFFFFFF) << what;
            if (w.sized) {
                EXPECT_EQ(doubts("out.wav"), "") << what;
            }
        }
    }
}

TEST_F(WavTools, OtherContainersAreNamedAndRefusedEvenWithTheirRate)
{
    NEED_MAKERS();
    const auto file = [this](const char* name, const std::string& bytes) {
        write_bytes(path(name), Bytes(bytes.begin(), bytes.end()));
    };
    const std::string sizes("\x00\x00\x10\x00", 4);
    file("in.mp3", "ID3\x04" + sizes + sizes);
    ASSERT_EQ(sh("sox -n -r 8000 -b 16 in.flac synth 0.1 sine 440 && ffmpeg -v error -f lavfi -i "
                 "sine=d=0.1:r=8000 -c:a flac -f ogg in.ogg")
                  .status,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"in.mp3", "MP3 (ID3-tagged)"},
        {"in.flac", "FLAC"},
        {"in.ogg", "Ogg"},
    };
    for (const auto& [name, what] : cases) {
        // A build with libFLAC reads FLAC.
        if (flac_built() && std::string(name) == "in.flac")
            continue;
        const Result r = sh(std::string("$P ") + name + " out.wav 8000 44100");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, std::string("Can't read \"") + name + "\": it is " + what +
                             ", which pointup does not read: decode it first (ffmpeg -i FILE -f "
                             "wav -)\n");
        EXPECT_FALSE(fs::exists(path("out.wav"))) << name;
        // Any bytes are raw frames when asked.
        EXPECT_EQ(sh(std::string("$P --raw ") + name + " out.raw 8000 8000").status, 0) << name;
        EXPECT_BYTES(read_bytes(path("out.raw")), read_bytes(path(name))) << name;
    }
}

// The hold's rule, walked: the first output frame at `step` that holds
// input frame k.
std::uint64_t first_at(std::uint64_t k, std::uint64_t step)
{
    std::uint64_t i = 0;
    while (i * step / 65536 < k)
        ++i;
    return i;
}

TEST_F(WavTools, KeptChunksGoWhereTheSizesCountThem)
{
    NEED_READERS();
    // 8000 to 12000 Hz, 8-bit mono: step 43690; 1001 frames make 1502, and
    // the input's data is odd, with its pad byte.
    constexpr std::uint64_t STEP = 43690;
    const Bytes audio = all_values(1001);
    const Bytes info{'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 5,
                     0,   0,   0,   'h', 'e', 'l', 'l', 'o', 0};
    const auto cue_at = [](std::uint32_t frame) { return cue_body({{1, frame}}); };
    Bytes in = wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}, {"LIST", info}}, 1001, audio);
    in.push_back(0);
    chunk(in, "cue ", cue_at(333));
    // A fact chunk after the audio has no place in a header written before
    // it is read: it is dropped.
    chunk(in, "fact", {0xE9, 3, 0, 0});
    write_bytes(path("in.wav"), in);

    const Bytes held = closed_form(audio, STEP, 1);
    ASSERT_EQ(held.size(), first_at(1001, STEP));
    const Bytes cue = cue_at(static_cast<std::uint32_t>(first_at(333, STEP)));
    const Bytes fmt = fmt_body(1, 1, 12000, 8);
    const Bytes sized = whole_wav(fmt, held, {false, {{"LIST", info}}, {{"cue ", cue}}});
    const Bytes rewritten = whole_wav(fmt, held, {true, {{"LIST", info}}, {{"cue ", cue}}});
    // Into a pipe of unknown size, what follows the data header is audio:
    // no pad byte, no chunk after it.
    Bytes streamed = wav_file({{"fmt ", fmt}, {"LIST", info}}, 0xFFFFFFFF, held);
    const struct Way {
        const char* command;
        const Bytes& wanted;
    } ways[] = {
        {"$P -r 12000 in.wav out.wav", sized},
        {"$P -r 12000 in.wav - | cat >out.wav", sized},
        {"cat in.wav | $P -r 12000 - out.wav", rewritten},
        {"cat in.wav | $P -r 12000 - - | cat >out.wav", streamed},
    };
    for (const Way& w : ways) {
        const Result r = sh(w.command);
        ASSERT_EQ(r.status, 0) << w.command << ": " << r.out << r.err;
        EXPECT_BYTES(read_bytes(path("out.wav")), w.wanted) << w.command;
        if (&w.wanted != &streamed) {
            EXPECT_EQ(doubts("out.wav"), "") << w.command;
        }
    }
    // Raw has no place for them.
    ASSERT_EQ(sh("$P -t raw -r 12000 in.wav out.raw").status, 0);
    EXPECT_BYTES(read_bytes(path("out.raw")), held);
}

TEST_F(WavTools, SixtyFourBitWavesAreReadAndSmallOutputsArePlain)
{
    NEED_READERS();
    const Bytes audio = all_values(1000);
    for (const char* id : {"RF64", "BW64"}) {
        // The sizes in ds64: the RIFF's, the data's, the frames'.
        Bytes in(id, id + 4);
        put(in, 0xFFFFFFFF, 4);
        in.insert(in.end(), {'W', 'A', 'V', 'E'});
        Bytes ds64;
        put(ds64, 4 + 36 + 24 + 8 + audio.size(), 8);
        put(ds64, audio.size(), 8);
        put(ds64, audio.size(), 8);
        put(ds64, 0, 4);
        chunk(in, "ds64", ds64);
        chunk(in, "fmt ", fmt_body(1, 1, 8000, 8));
        chunk(in, "data", audio, 0xFFFFFFFF);
        write_bytes(path("in.wav"), in);
        ASSERT_EQ(sh("$P -r 16000 in.wav out.wav").status, 0) << id;
        EXPECT_BYTES(read_bytes(path("out.wav")),
                     whole_wav(fmt_body(1, 1, 16000, 8), closed_form(audio, 32768, 1)))
            << id;
        EXPECT_EQ(doubts("out.wav"), "") << id;
    }
}

TEST_F(WavTools, ChunksPastWhatIsKeptAreDroppedAndSaidSo)
{
    // More chunks than are kept: the conversion goes on without the rest.
    std::vector<std::pair<const char*, Bytes>> chunks{{"fmt ", fmt_body(1, 1, 8000, 8)}};
    for (int i = 0; i < 70; ++i)
        chunks.emplace_back("iXML", Bytes{'<', 'x', '/', '>'});
    write_bytes(path("in.wav"), wav_file(chunks, 4, {1, 2, 3, 4}));
    const Result r = sh("$P -r 16000 in.wav out.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Can't keep all of \"in.wav\": its 6 chunks from \"iXML\" on are past the 64 "
                     "chunks and 4 MiB kept, and are dropped\n");
    const Bytes out = read_bytes(path("out.wav"));
    const std::size_t data = find_chunk(out, "data");
    ASSERT_NE(data, 0U);
    EXPECT_EQ(data, 12 + 24 + 64 * 12 + 8) << "64 chunks kept";
    EXPECT_BYTES(from(out, data), (Bytes{1, 1, 2, 2, 3, 3, 4, 4}));
}

TEST_F(WavTools, RawSamplesAreWrappedWithTheirEncoding)
{
    NEED_READERS();
    write_bytes(path("in.raw"), all_values(96));
    const struct Case {
        const char* options;
        const char* codec;  // as ffprobe names it
        const char* layout; // of the channels, as ffprobe names it: none up to two
        bool fact;
    } cases[] = {
        {"-b 8", "pcm_u8", "unknown", false},
        {"-e float -b 32 -c 2", "pcm_f32le", "unknown", true},
        {"-e float -b 64", "pcm_f64le", "unknown", true},
        {"-e alaw", "pcm_alaw", "unknown", true},
        {"-e ulaw -c 2", "pcm_mulaw", "unknown", true},
        {"-b 16 -c 6", "pcm_s16le", "5.1", false},
        {"-b 16 -c 8", "pcm_s16le", "7.1", false},
    };
    for (const Case& c : cases) {
        const std::string command = std::string("$P -t wav ") + c.options + " in.raw out.wav 8000";
        ASSERT_EQ(sh(command).status, 0) << command;
        const Result probe = sh("ffprobe -v error -show_entries stream=codec_name,channel_layout "
                                "-of csv=p=0 out.wav");
        EXPECT_EQ(probe.out, std::string(c.codec) + "," + c.layout + "\n") << command;
        const Bytes out = read_bytes(path("out.wav"));
        const std::size_t fact = find_chunk(out, "fact");
        EXPECT_EQ(fact != 0, c.fact) << command;
        if (fact != 0) {
            const std::size_t data = find_chunk(out, "data");
            const std::size_t frame_bytes = out[find_chunk(out, "fmt ") + 12];
            EXPECT_EQ(le32(out, fact), le32(out, data - 4) / frame_bytes) << command;
        }
        EXPECT_EQ(doubts("out.wav"), "") << command;
    }
}

#endif

} // namespace

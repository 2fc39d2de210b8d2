// Files as other programs lay them out, through the built tool: chunks after
// the audio in every container, streaming writers' sizes saved into files,
// positions at the edge of their fields, loops shorter than a step, FFmpeg's
// AIFF streams, kinds not read, and the AIFF files of an outside test suite
// (../shared/corpus, when it is there).
#include "iff_bytes.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <string>

namespace {

class RealFiles : public Tool {};

Bytes slice(const Bytes& b, std::size_t at, std::size_t size)
{
    return {b.begin() + static_cast<std::ptrdiff_t>(at),
            b.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// `file` (an IFF FORM) with `id` holding `body` after its last chunk, the
// FORM's size grown to hold it.
Bytes with_chunk_after(Bytes file, const char* id, const Bytes& body)
{
    iff_chunk(file, id, body);
    const std::size_t form = file.size() - 8;
    for (std::size_t i = 0; i < 4; ++i)
        file[4 + i] = static_cast<unsigned char>(form >> (24 - 8 * i));
    return file;
}

// The audio of a WAV, AIFF or 8SVX file, as its header's size says.
Bytes audio_of(const Bytes& b)
{
    if (b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF")) {
        const std::size_t at = find_chunk(b, "data");
        return at == 0 ? Bytes{} : slice(b, at, le32(b, at - 4));
    }
    if (find_iff(b, "SSND") != 0)
        return sound_of(b);
    const std::size_t at = find_iff(b, "BODY");
    return at == 0 ? Bytes{} : slice(b, at, be32_at(b, at - 4));
}

// An INFO list of one name of `size` bytes (with its NUL).
Bytes info_list(std::size_t size)
{
    Bytes name(size - 1, 'C');
    name.push_back(0);
    Bytes info{'I', 'N', 'F', 'O'};
    chunk(info, "INAM", name);
    return info;
}

TEST_F(RealFiles, ChunksAfterTheAudioNeverReachIt)
{
    // The audio out is the audio in, held, whatever follows it, from a file,
    // from a file as standard input and from a pipe.
    const Bytes audio = all_values(2000);
    const Bytes mono16 = whole_wav(
        fmt_body(1, 1, 8000, 16), audio,
        {false,
         {},
         {{"LIST", info_list(56)}, {"cue ", cue_body({{1, 3}})}, {"iXML", Bytes(40, 'x')}}});
    const Bytes aiff = with_chunk_after(
        with_chunk_after(iff_file("AIFF", {{"COMM", comm(1, 1000, 16, whole_rate(8000))}}, audio),
                         "ID3 ", Bytes(31, 'i')),
        "ANNO", Bytes(9, 'a'));
    const Bytes svx =
        with_chunk_after(iff_file_8svx(vhdr(2000, 0, 8000), audio), "ANNO", Bytes(9, 'a'));
    const struct Case {
        const char* what;
        const char* name;
        const Bytes& file;
        std::size_t frame;
        const char* kept; // a chunk from after the audio the output keeps
    } cases[] = {{"WAV", "in.wav", mono16, 2, "iXML"},
                 {"AIFF", "in.aiff", aiff, 2, "ANNO"},
                 {"8SVX", "in.8svx", svx, 1, "ANNO"}};
    for (const Case& c : cases) {
        write_bytes(path(c.name), c.file);
        const Bytes wanted = closed_form(audio, exact_step(8000, 16000), c.frame);
        // A shell gives standard input and a pipe; Windows has none here.
#ifdef _WIN32
        const char* const ways[] = {"IN"};
#else
        const char* const ways[] = {"IN", "$P -r 16000 - out <IN", "cat IN | $P -r 16000 - out"};
#endif
        for (const std::string way : ways) {
            const std::string command =
                way.substr(0, way.find("IN")) + c.name + way.substr(way.find("IN") + 2);
            const std::string what = std::string(c.what) + ": " + command;
            const Result r =
                way == "IN" ? run({"-r", "16000", path(c.name), path("out")}) : sh(command);
            ASSERT_EQ(r.status, 0) << what << ": " << r.out;
            const Bytes out = read_bytes(path("out"));
            EXPECT_BYTES(audio_of(out), wanted) << what;
            const bool found =
                c.what[0] == 'W' ? find_chunk(out, c.kept) != 0 : find_iff(out, c.kept) != 0;
            EXPECT_TRUE(found) << what << ": " << c.kept << " kept";
        }
    }
}

TEST_F(RealFiles, AFileSaysHowLongItsAudioIsUnlessAStreamWroteIt)
{
    // A size of 0 followed by a chunk: no frames, the chunk kept. The same
    // placeholder followed by audio (a stream saved into a file): the audio
    // runs to the end. Any other size past the end is refused, naming the
    // way to read it.
    const Bytes audio = all_values(300);
    const Bytes fmt = fmt_body(1, 1, 8000, 8);
    Bytes empty = wav_file({{"fmt ", fmt}}, 0);
    chunk(empty, "LIST", info_list(26));
    write_bytes(path("empty.wav"), empty);
    write_bytes(path("streamed.wav"), wav_file({{"fmt ", fmt}}, 0, audio));
    write_bytes(path("short.wav"), wav_file({{"fmt ", fmt}}, 301, audio));
    Result r = run({"-r", "16000", path("empty.wav"), path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.out;
    Bytes out = read_bytes(path("out.wav"));
    EXPECT_EQ(audio_of(out).size(), 0U);
    EXPECT_NE(find_chunk(out, "LIST", "INFO"), 0U);
    r = run({"-r", "16000", path("streamed.wav"), path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_BYTES(audio_of(read_bytes(path("out.wav"))), closed_form(audio, 32768));
    r = run({"-r", "16000", path("short.wav"), path("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't read \"" + path("short.wav") +
                         "\": its data ends before its declared size (--ignore-length reads "
                         "what there is)\n");
}

// An AIFF of 16 frames of 8 bits with markers at `at`, and a WAV with cue
// points there.
Bytes aiff_marked(const std::vector<std::uint32_t>& at)
{
    Bytes mark;
    be(mark, at.size(), 2);
    for (std::size_t i = 0; i < at.size(); ++i) {
        be(mark, i + 1, 2);
        be(mark, at[i], 4);
        mark.insert(mark.end(), {0, 0}); // an empty name, padded
    }
    return iff_file("AIFF", {{"COMM", comm(1, 16, 8, whole_rate(8000))}, {"MARK", mark}},
                    all_values(16));
}

// The positions of the markers of an AIFF file's MARK chunk.
std::vector<std::uint32_t> marks_of(const Bytes& b)
{
    std::vector<std::uint32_t> at;
    const std::size_t m = find_iff(b, "MARK");
    if (m == 0)
        return at;
    std::size_t p = m + 2;
    for (std::size_t k = static_cast<std::size_t>(b[m]) << 8 | b[m + 1]; k > 0; --k) {
        at.push_back(be32_at(b, p + 2));
        p += 6 + ((std::size_t{1} + b[p + 6] + 1) & ~std::size_t{1});
    }
    return at;
}

TEST_F(RealFiles, PositionsPastTheirFieldsStopAtItsLargestValue)
{
    // Doubling the rate by the 16.16 step moves frame k to 2k: 2^32 - 2,
    // 2^32 and 2^32 + 2 for these, written as 0xFFFFFFFE and 0xFFFFFFFF.
    const std::vector<std::uint32_t> in{0x7FFFFFFF, 0x80000000, 0x80000001};
    const std::vector<std::uint32_t> wanted{0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF};
    write_bytes(path("m.aiff"), aiff_marked(in));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    for (std::size_t i = 0; i < in.size(); ++i)
        points.emplace_back(static_cast<std::uint32_t>(i + 1), in[i]);
    write_bytes(path("m.wav"), whole_wav(fmt_body(1, 1, 8000, 8), all_values(16),
                                         {false, {{"cue ", cue_body(points)}}, {}}));
    for (const char* call : {"m.aiff", "m.wav"}) {
        const Result r = run({"-t", "aiff", "-r", "16000", path(call), path("o.aiff")});
        ASSERT_EQ(r.status, 0) << call << ": " << r.out;
        EXPECT_EQ(marks_of(read_bytes(path("o.aiff"))), wanted) << call;
    }
    ASSERT_EQ(run({"-t", "wav", "-r", "16000", path("m.aiff"), path("o.wav")}).status, 0);
    const Bytes wav = read_bytes(path("o.wav"));
    const std::size_t cue = find_chunk(wav, "cue ");
    ASSERT_NE(cue, 0U);
    for (std::size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(le32(wav, cue + 4 + i * 24 + 4), wanted[i]) << "cue point " << i;
    // 8SVX: the one-shot part moved past 2^32, and one that ends past it
    // with a repeat part of 2 frames (to 2^32 + 2), which keeps 1.
    const struct {
        std::uint32_t one_shot, repeat, one_shot_out, repeat_out;
    } parts[] = {{0x80000001, 0, 0xFFFFFFFF, 0}, {0x7FFFFFFF, 2, 0xFFFFFFFE, 1}};
    for (const auto& p : parts) {
        write_bytes(path("in.8svx"),
                    iff_file_8svx(vhdr(p.one_shot, p.repeat, 8000), all_values(16)));
        ASSERT_EQ(run({"-r", "16000", path("in.8svx"), path("out.8svx")}).status, 0);
        const Bytes out = read_bytes(path("out.8svx"));
        const std::size_t v = find_iff(out, "VHDR");
        EXPECT_EQ(be32_at(out, v), p.one_shot_out) << p.one_shot;
        EXPECT_EQ(be32_at(out, v + 4), p.repeat_out) << p.one_shot;
    }
}

// The first output frame that holds input frame k, by the exact rule from
// `from` to `to`: ceil(k * to / from).
std::uint64_t first_exactly(std::uint64_t k, std::uint64_t from, std::uint64_t to)
{
    return (k * to + from - 1) / from;
}

TEST_F(RealFiles, DownwardLoopsKeepAFrameAndPeaksTheOutputLacksGo)
{
    // 22050 -> 8000 by the exact rule: a loop of one frame (200..200
    // inclusive) starts at output 73 and would end at 72; it keeps 73..73.
    // A peak at a frame no output holds is dropped, and said.
    ASSERT_EQ(first_exactly(200, 22050, 8000), 73U);
    ASSERT_EQ(first_exactly(201, 22050, 8000), 73U);
    std::uint32_t passed = 1;
    while (first_exactly(passed, 22050, 8000) != first_exactly(passed + 1, 22050, 8000))
        ++passed; // the first frame no output holds
    // The period at 22050 Hz, in ns; a peak of 0.95.
    const std::vector<std::pair<const char*, Bytes>> chunks{
        {"smpl", smpl_body(45351, 0, 200, 200)}, {"PEAK", peak_body(0x3F733333, passed)}};
    write_bytes(path("in.wav"),
                whole_wav(fmt_body(1, 1, 22050, 8), all_values(1000), {false, chunks, {}}));
    Result r = run({"--exact", "-r", "8000", path("in.wav"), path("out.wav")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Can't keep all of \"" + path("in.wav") +
                         "\": its \"PEAK\" chunk speaks of frames the output passes over, and is "
                         "dropped\n");
    Bytes out = read_bytes(path("out.wav"));
    EXPECT_EQ(find_chunk(out, "PEAK"), 0U);
    const std::size_t s = find_chunk(out, "smpl");
    ASSERT_NE(s, 0U);
    EXPECT_EQ(le32(out, s + 8), 125000U); // 10^9 / 8000
    EXPECT_EQ(le32(out, s + 36 + 8), 73U);
    EXPECT_EQ(le32(out, s + 36 + 12), 73U);
    // The same loop into AIFF: markers at 200 and past it at 201, which
    // would both move to 73; the loop ends at 74.
    r = run({"--exact", "-t", "aiff", "-r", "8000", path("in.wav"), path("out.aiff")});
    ASSERT_EQ(r.status, 0) << r.out;
    out = read_bytes(path("out.aiff"));
    const std::vector<std::uint32_t> marks = marks_of(out);
    ASSERT_EQ(marks.size(), 2U);
    EXPECT_EQ(marks[0], 73U);
    EXPECT_EQ(marks[1], 74U);
    // 8SVX's repeat part of one frame keeps one.
    write_bytes(path("in.8svx"), iff_file_8svx(vhdr(200, 1, 22050), all_values(201)));
    ASSERT_EQ(run({"--exact", "-r", "8000", path("in.8svx"), path("out.8svx")}).status, 0);
    out = read_bytes(path("out.8svx"));
    const std::size_t v = find_iff(out, "VHDR");
    EXPECT_EQ(be32_at(out, v), 73U);
    EXPECT_EQ(be32_at(out, v + 4), 1U);
}

TEST_F(RealFiles, RefusalsSayWhy)
{
    // An AIFF rate of 8000 + 2^-13 Hz (8000.000122...), a FORM and a RIFF
    // form not read, a raw input with no rate, --version with more.
    write_bytes(path("odd.aiff"),
                iff_file("AIFF",
                         {{"COMM", comm(1, 4, 8,
                                        extended(16383 + 12, std::uint64_t{8000} << 51 |
                                                                 std::uint64_t{1} << 38))}},
                         Bytes(4, 1)));
    Bytes svx16 = iff_file_8svx(vhdr(4, 0, 8000), Bytes(8, 1));
    std::copy_n("16SV", 4, svx16.begin() + 8);
    write_bytes(path("16.iff"), svx16);
    Bytes avi = whole_wav(fmt_body(1, 1, 8000, 8), Bytes(4, 1));
    std::copy_n("AVI ", 4, avi.begin() + 8);
    write_bytes(path("in.avi"), avi);
    write_bytes(path("in.raw"), Bytes(4, 1));
    const std::string decode = ", which pointup does not read: decode it first (ffmpeg -i FILE -f "
                               "wav -)\n";
    const struct Case {
        std::vector<std::string> args;
        std::string line;
        int status;
        bool usage;
    } cases[] = {
        {{path("odd.aiff"), path("o.aiff")},
         "Can't read \"" + path("odd.aiff") +
             "\": its rate of 8000.0001 Hz is not a whole number of Hz: give from, the rate it "
             "stands for\n",
         2,
         false},
        {{"-r", "16k", path("16.iff"), path("o.raw"), "8000"},
         "Can't read \"" + path("16.iff") + "\": it is 16-bit 8SVX (FORM 16SV)" + decode,
         1,
         false},
        {{"-r", "16k", path("in.avi"), path("o.raw"), "8000"},
         "Can't read \"" + path("in.avi") + "\": it is a RIFF form other than WAVE" + decode,
         1,
         false},
        {{"-r", "96k", path("in.raw"), path("o.wav")},
         "Can't read \"" + path("in.raw") +
             "\": it is raw audio, whose rate it does not say: give from\n",
         2,
         true},
        {{"--version", "a", "b"}, "Can't use option \"--version\": it stands alone\n", 2, true},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.line + (c.usage ? USAGE : std::string()));
        EXPECT_FALSE(fs::exists(path("o.aiff")) || fs::exists(path("o.raw")) ||
                     fs::exists(path("o.wav")))
            << c.line;
    }
}

#ifndef _WIN32
TEST_F(RealFiles, FfmpegsAiffStreamsConvert)
{
    // FFmpeg's AIFF and AIFF-C into a pipe say sizes of 0 (FORM, COMM's
    // frames, SSND): to the end of the input. Each is held as the same
    // file of known sizes is.
    if (!have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the AIFF streams here";
    const char* const codecs[] = {"pcm_s16be", "pcm_f32be"};
    for (const char* codec : codecs) {
        const std::string make =
            std::string("ffmpeg -v error -f lavfi -i sine=d=0.2:r=8000 -c:a ") + codec +
            " -f aiff ";
        ASSERT_EQ(sh(make + "- >stream.aiff && " + make + "-y sized.aiff").status, 0) << codec;
        const Bytes stream = read_bytes(path("stream.aiff"));
        ASSERT_EQ(be32_at(stream, find_iff(stream, "SSND") - 4), 0U) << codec << ": a size";
        const Bytes sized = read_bytes(path("sized.aiff"));
        const std::size_t frame = codec[4] == 'f' ? 4 : 2;
        const Bytes wanted = closed_form(sound_of(sized), exact_step(8000, 48000), frame);
        for (const char* way :
             {"cat stream.aiff | $P -r 48k - out.aiff", "$P -r 48k stream.aiff out.aiff"}) {
            const Result r = sh(way);
            ASSERT_EQ(r.status, 0) << codec << ", " << way << ": " << r.out;
            EXPECT_BYTES(sound_of(read_bytes(path("out.aiff"))), wanted) << codec << ", " << way;
        }
        const Result r = sh("cat stream.aiff | $P -t wav -r 48k - - | cat >out.wav");
        ASSERT_EQ(r.status, 0) << codec << ": " << r.err;
        Bytes turned = wanted;
        for (std::size_t at = 0; at + frame <= turned.size(); at += frame)
            std::reverse(turned.begin() + static_cast<std::ptrdiff_t>(at),
                         turned.begin() + static_cast<std::ptrdiff_t>(at + frame));
        const Bytes wav = read_bytes(path("out.wav"));
        const std::size_t data = find_chunk(wav, "data");
        ASSERT_NE(data, 0U) << codec;
        EXPECT_BYTES(Bytes(wav.begin() + static_cast<std::ptrdiff_t>(data), wav.end()), turned)
            << codec;
    }
}

TEST_F(RealFiles, AifcOfWideSamplesIsReadBackAsWritten)
{
    // sowt is 16-bit little-endian to every reader: wider samples go as
    // big-endian NONE, and FFmpeg decodes them as the input's.
    if (!have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes and reads the files here";
    const struct {
        const char* codec;
        const char* kind;
    } cases[] = {{"pcm_s24le", "NONE"}, {"pcm_s32le", "NONE"}, {"pcm_s16le", "sowt"}};
    for (const auto& c : cases) {
        ASSERT_EQ(sh(std::string("ffmpeg -v error -y -f lavfi -i sine=d=0.2:r=8000 -c:a ") +
                     c.codec + " in.wav")
                      .status,
                  0);
        ASSERT_EQ(sh("$P -t aifc -r 16000 in.wav out.aifc").status, 0) << c.codec;
        const Bytes out = read_bytes(path("out.aifc"));
        const std::size_t comm_at = find_iff(out, "COMM");
        ASSERT_NE(comm_at, 0U);
        EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(comm_at + 18),
                              out.begin() + static_cast<std::ptrdiff_t>(comm_at + 22)),
                  c.kind)
            << c.codec;
        const Result decoded = sh("ffmpeg -v error -i in.wav -f s32le - >in.s32 && ffmpeg -v "
                                  "error -i out.aifc -f s32le - >out.s32");
        ASSERT_EQ(decoded.status, 0) << c.codec << ": " << decoded.err;
        EXPECT_BYTES(read_bytes(path("out.s32")),
                     closed_form(read_bytes(path("in.s32")), exact_step(8000, 16000), 4))
            << c.codec;
    }
}

TEST_F(RealFiles, StereoSvxCutShortInAPipeIsRefused)
{
    // BODY declares halves of 16 bytes; 20 arrive. Written, a reader would
    // split them at 10.
    const Bytes svx = iff_file_8svx(vhdr(16, 0, 8000), all_values(32), true);
    write_bytes(path("cut.8svx"), slice(svx, 0, svx.size() - 12));
    const Result r = sh("cat cut.8svx | $P -r 16000 - out.8svx");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't read \"-\": its channels one after the other end before their "
                     "declared size, which says where the second starts\n");
    EXPECT_FALSE(fs::exists(path("out.8svx")));
}

TEST_F(RealFiles, IgnoringTheLengthNeverTakesTheHeaderForSound)
{
    // SSND first, then COMM and NAME: --ignore-length holds the 16 samples,
    // not the chunks after them.
    Bytes file =
        iff_file("AIFF", {{"COMM", comm(1, 16, 8, whole_rate(8000))}, {"NAME", Bytes(20, 'n')}},
                 all_values(16));
    // SSND to the front.
    const std::size_t ssnd = find_iff(file, "SSND") - 8;
    Bytes moved(file.begin(), file.begin() + 12);
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(ssnd), file.end());
    moved.insert(moved.end(), file.begin() + 12, file.begin() + static_cast<std::ptrdiff_t>(ssnd));
    write_bytes(path("first.aiff"), moved);
    const Result r = run({"--ignore-length", "-r", "16000", path("first.aiff"), path("out.aiff")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_BYTES(sound_of(read_bytes(path("out.aiff"))), closed_form(all_values(16), 32768));
}

// The AIFF files of an outside test suite: each is read and held by the
// rule as FFmpeg decodes it, or refused with its reason.
TEST_F(RealFiles, TheCorpusIsHeldOrRefusedByName)
{
    const std::string corpus = POINTUP_CORPUS "/aiff";
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    if (!have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg decodes the corpus here";
    const struct Refused {
        const char* name;
        int status;         // cppcheck-suppress unusedStructMember
        const char* reason; // cppcheck-suppress unusedStructMember
    } refused[] = {
        {"aifc-samplerate-8912.75.aifc", 2, "its rate of 8912.75 Hz is not a whole number"},
        {"aifc-type-23ni.aifc", 1, "its AIFF-C compression '23ni' is compressed or unknown"},
        {"aiff-samplerate-0.01.aiff", 1, "its rate is out of range"},
        {"aiff-samplerate-5298.25.aiff", 2, "its rate of 5298.25 Hz is not a whole number"},
        {"audacity-ima-adpcm.aifc", 1, "its AIFF-C compression 'ima4' is compressed"},
        {"compressed-dwvw-16bit.aifc", 1, "its AIFF-C compression 'DWVW' is compressed"},
        {"compressed-gsm.aifc", 1, "its AIFF-C compression 'GSM ' is compressed"},
        {"compressed-ima4-ch1.aifc", 1, "its AIFF-C compression 'ima4' is compressed"},
        {"compressed-ima4-ch2.aifc", 1, "its AIFF-C compression 'ima4' is compressed"},
        {"invalid-aiff-no-comm.aiff", 1, "it has no COMM chunk"},
        {"invalid-channels-0.aiff", 1, "it has no channels"},
        {"invalid-file-too-short.aiff", 1, "its data ends before its declared size"},
        {"invalid-samplerate-0.aiff", 1, "its rate is out of range"},
        {"invalid-samplesize-33.aiff", 1, "its samples are not of 1 to 32 bits"},
        {"invalid-ssnd-large-size.aiff", 1, "its data ends before its declared size"},
    };
    std::size_t held = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
        const std::string name = e.path().filename().string();
        const std::string file = e.path().string();
        const auto* no = std::find_if(std::begin(refused), std::end(refused),
                                      [&](const Refused& f) { return name == f.name; });
        // Doubled, or halved past 65536 times the rate (384000 Hz).
        const std::vector<std::string> args{"--exact",
                                            "-t",
                                            "wav",
                                            "-r",
                                            name.find("384000") != std::string::npos ? "192000"
                                                                                     : "88200",
                                            file,
                                            path("out.wav")};
        fs::remove(path("out.wav"));
        const Result r = run(args);
        if (no != std::end(refused)) {
            EXPECT_EQ(r.status, no->status) << name;
            EXPECT_EQ(r.out.rfind("Can't read \"" + file + "\": " + no->reason, 0), 0U)
                << name << ": " << r.out;
            EXPECT_FALSE(fs::exists(path("out.wav"))) << name;
            continue;
        }
        ASSERT_EQ(r.status, 0) << name << ": " << r.out;
        // FFmpeg's decode of each, as 64-bit floats: exact for every sample
        // here, and the same for both. Of a file FFmpeg does not read, only
        // the status is held.
        const std::string q = "'" + file + "'";
        if (sh("ffmpeg -v quiet -i " + q + " -f f64le - >in.f64").status != 0 ||
            read_bytes(path("in.f64")).empty())
            continue;
        ASSERT_EQ(sh("ffmpeg -v error -i out.wav -f f64le - >out.f64").status, 0) << name;
        const std::string rate = sh("ffprobe -v error -show_entries stream=sample_rate,channels "
                                    "-of csv=p=0 " +
                                    q)
                                     .out;
        const int from = std::stoi(rate);
        const auto channels = static_cast<std::size_t>(std::stoi(rate.substr(rate.find(',') + 1)));
        const int to = name.find("384000") != std::string::npos ? 192000 : 88200;
        const Bytes in = read_bytes(path("in.f64"));
        const std::size_t frame = 8 * channels;
        // The exact rule: output frame i is input frame floor(i * from / to),
        // in 64 bits, which 32-bit targets need.
        const std::uint64_t n = in.size() / frame;
        const auto f = static_cast<std::uint64_t>(from);
        const auto t = static_cast<std::uint64_t>(to);
        Bytes wanted;
        for (std::uint64_t i = 0; i < (n * t + f - 1) / f; ++i) {
            const auto k = static_cast<std::size_t>(i * f / t);
            wanted.insert(wanted.end(), in.begin() + static_cast<std::ptrdiff_t>(k * frame),
                          in.begin() + static_cast<std::ptrdiff_t>((k + 1) * frame));
        }
        EXPECT_BYTES(read_bytes(path("out.f64")), wanted) << name;
        ++held;
    }
    EXPECT_GT(held, 20U) << "files held and checked against FFmpeg's decode";
}
#endif

} // namespace

// WAV and raw frames through the built tool: files made by other programs
// converted file to file, from and into pipes, read back by them; raw
// layouts and containers both ways; WAV files made byte by byte: their
// ends, the chunks after their data, headers that arrive a byte at a time;
// and every refusal with its line.
#include "cli.hpp"
#include "pump.hpp"
#include "scripted_io.hpp"
#include "tool.hpp"
#include "wav_bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Formats : public Tool {};

#ifndef _WIN32
// One input made by another program. The test passes rate, channels and frame to the expected
// result without reading them from the file, so a row has to agree with what its command writes.
struct Made {
    const char* what;
    const char* maker; // writes in.wav
    int rate;
    int channels;
    // Bytes in one frame, channels times bytes per sample: 6 channels of 16 bits are 12, 24-bit
    // mono is 3. closed_form repeats units of this size, so a wrong value would split samples.
    std::size_t frame;
};

const Made MADE[] = {
    {"8-bit mono", "sox -n -r 8000 -b 8 -c 1 in.wav synth 0.5 sine 440", 8000, 1, 1},
    {"16-bit stereo", "sox -n -r 22050 -b 16 -c 2 in.wav synth 0.5 sine 440 sine 660", 22050, 2, 4},
    {"24-bit mono", "sox -n -r 8000 -b 24 -c 1 in.wav synth 0.5 sine 440", 8000, 1, 3},
    {"6-channel EXTENSIBLE with LIST",
     "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=8000 -ac 6 -c:a pcm_s16le in.wav", 8000, 6,
     12},
    {"32-bit float", "sox -n -r 8000 -e float -b 32 in.wav synth 0.5 sine 440", 8000, 1, 4},
    {"mu-law", "sox -n -r 8000 -e mu-law in.wav synth 0.5 sine 440", 8000, 1, 1},
};

// The ways in and out: a file or a pipe each. Only a pipe's output from a
// pipe's input has sizes that are not known: neither before nor after.
const struct Way {
    const char* what;
    const char* command;
    // True where out.wav must carry its real sizes, false where both size fields must stay at
    // 0xFFFFFFFF.
    bool sized;
} WAYS[] = {
    {"file to file", "$P -r 44100 in.wav out.wav", true},
    {"pipe to file", "cat in.wav | $P -r 44100 - out.wav", true},
    {"file to pipe", "$P -r 44100 in.wav - | cat >out.wav", true},
    {"pipe to pipe", "cat in.wav | $P -r 44100 - - | cat >out.wav", false},
};

// sox stands on both sides of the tool: it strips the input to raw samples, to which closed_form
// applies the rule, and strips the output for the comparison. A header misread by the tool
// therefore can't cancel itself out.
TEST_F(Formats, WavFilesOfOtherProgramsConvertEveryWay)
{
    NEED_MAKERS();
    for (const Made& m : MADE) {
        ASSERT_EQ(sh(std::string(m.maker) + " && sox in.wav -t raw in.raw").status, 0) << m.what;
        // The step is in 65536ths of an input frame, rounded down: 22050 to 44100 gives 32768, and
        // 8000 to 44100 gives 11888. At that step 4000 frames become ceil(4000 * 65536 / 11888) =
        // 22052.
        const Bytes wanted =
            closed_form(read_bytes(path("in.raw")), exact_step(m.rate, 44100), m.frame);
        for (const Way& way : WAYS) {
            const std::string what = std::string(m.what) + ", " + way.what;
            const Result r = sh(std::string(way.command) + " && sox out.wav -t raw out.raw");
            ASSERT_EQ(r.status, 0) << what << ": " << r.out << r.err;
            EXPECT_BYTES(read_bytes(path("out.raw")), wanted) << what;
            // Two independent readers must agree on the header. For stereo the joined output is
            // "44100", "2" and "44100,2", a line each.
            const Result info = sh("sox --i -r out.wav && sox --i -c out.wav && ffprobe -v error "
                                   "-show_entries stream=sample_rate,channels -of csv=p=0 out.wav");
            EXPECT_EQ(info.out, "44100\n" + std::to_string(m.channels) + "\n44100," +
                                    std::to_string(m.channels) + "\n")
                << what << info.err;
            // The sizes are exact: known from a file's header, or written
            // at the end into a file.
            const Bytes out = read_bytes(path("out.wav"));
            // Stops at an output that is empty or only a plain header, before offsets are counted
            // back from its end.
            ASSERT_GT(out.size(), 44U) << what;
            // The audio's start is counted from the end of the file, since the header's length
            // differs between formats (an EXTENSIBLE one is longer than 44 bytes). This needs the
            // data, and a pad byte after an odd length, to be the last thing in the file.
            const std::size_t data_at = out.size() - wanted.size() - wanted.size() % 2;
            // The RIFF size at offset 4 leaves out the 8 bytes of the "RIFF" mark and of the size
            // field itself.
            EXPECT_EQ(le32(out, 4), way.sized ? out.size() - 8 : 0xFFFFFFFF) << what;
            // A chunk's size field is the four bytes just before its body, and counts no pad byte.
            EXPECT_EQ(le32(out, data_at - 4), way.sized ? wanted.size() : 0xFFFFFFFF) << what;
        }
    }
}

TEST_F(Formats, AStreamedWavIsReadToItsEnd)
{
    NEED_MAKERS();
    // Written into a pipe, the header says 0xFFFFFFFF, or 0, for its sizes.
    ASSERT_EQ(sh("ffmpeg -v error -y -f lavfi -i sine=d=0.3:r=8000 -c:a pcm_s16le -f wav - >in.wav "
                 "&& sox in.wav -t raw in.raw")
                  .status,
              0);
    // 8000 to 48000 is a step of 10922, rounded down from 10922.67; the frames are 16-bit mono, 2
    // bytes each.
    const Bytes wanted = closed_form(read_bytes(path("in.raw")), exact_step(8000, 48000), 2);
    const struct Case {
        const char* way;
        const char* command;
        bool patched;
    } cases[] = {
        {"pipe to file", "cat in.wav | $P -r 48k - out.wav", true},
        {"pipe to pipe", "cat in.wav | $P -r 48k - - | cat >out.wav", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sh(c.command).status, 0) << c.way;
        const Bytes out = read_bytes(path("out.wav"));
        // find_chunk gives the offset of a chunk's body, so the size field is at data - 4.
        // Searching for the chunk keeps the test free of any fixed header length.
        const std::size_t data = find_chunk(out, "data");
        // The audio has to run exactly to the end of the file. Samples of 2 bytes make an even
        // length, so no pad byte is due in either case, and the iterators below stay in range.
        ASSERT_EQ(out.size(), data + wanted.size()) << c.way;
        EXPECT_BYTES(Bytes(out.begin() + static_cast<std::ptrdiff_t>(data), out.end()), wanted)
            << c.way;
        // Into a file, the real sizes; into a pipe, those of a stream.
        EXPECT_EQ(le32(out, 4), c.patched ? out.size() - 8 : 0xFFFFFFFFU) << c.way;
        EXPECT_EQ(le32(out, data - 4), c.patched ? wanted.size() : 0xFFFFFFFFU) << c.way;
        const std::size_t fmt = find_chunk(out, "fmt ");
        EXPECT_EQ(le32(out, fmt + 4), 48000U) << c.way;
        // Bytes per second are worked out anew for the output rate: 48000 frames of 2 bytes are
        // 96000.
        EXPECT_EQ(le32(out, fmt + 8), 96000U) << c.way;
    }
}

TEST_F(Formats, RawFramesAndContainersBothWays)
{
    NEED_MAKERS();
    const Bytes input = all_values(4002); // 1000 frames of 16-bit stereo and 2 bytes over
    // Exactly 1000 frames of 4 bytes, leaving out the 2 bytes over.
    write_bytes(path("in.raw"), Bytes(input.begin(), input.begin() + 4000));
    write_bytes(path("odd.raw"), input);
    const std::int64_t step = exact_step(8000, 11025);
    // The step is 47554, so the 1000 frames become ceil(65536000 / 47554) = 1379, or 5516 bytes.
    // The raw, WAV and appended outputs below are all held against these same frames.
    const Bytes frames = closed_form(Bytes(input.begin(), input.begin() + 4000), step, 4);

    ASSERT_EQ(sh("$P -c 2 -b 16 in.raw out.raw 8000 11025").status, 0);
    EXPECT_BYTES(read_bytes(path("out.raw")), frames) << "raw to raw";

    // Wrapped in WAV, and stripped again.
    ASSERT_EQ(sh("$P --channels=2 --bits 16 -t wav in.raw out.wav 8000 11025").status, 0);
    const Result info = sh("sox --i -r out.wav && sox --i -c out.wav && sox --i -b out.wav");
    EXPECT_EQ(info.out, "11025\n2\n16\n") << info.err;
    // sox strips the header here and the tool does so below, so the wrapping is checked by a
    // reader other than its writer.
    ASSERT_EQ(sh("sox out.wav -t raw back.raw").status, 0);
    EXPECT_BYTES(read_bytes(path("back.raw")), frames) << "raw to WAV";
    ASSERT_EQ(sh("$P -t raw -r 11025 out.wav twice.raw").status, 0);
    // A step of 65536 is one whole input frame for each output frame, so the expected bytes are
    // the frames unchanged.
    EXPECT_BYTES(read_bytes(path("twice.raw")), closed_form(frames, 65536, 4)) << "WAV to raw";

    // Appended to a file through standard output, a stream's header stays
    // as written: the start of the file is someone else's.
    write_bytes(path("all.wav"), {'o', 'l', 'd'});
    // The shell opens all.wav for appending, so the output is a regular file whose start is not
    // the start of the WAV.
    ASSERT_EQ(sh("cat in.raw | $P -c 2 -b 16 -t wav - - 8000 11025 >>all.wav").status, 0);
    const Bytes all = read_bytes(path("all.wav"));
    // The 3 bytes already there, a 44-byte header for 16-bit PCM, then the audio, with nothing
    // after it.
    ASSERT_EQ(all.size(), 3 + 44 + frames.size());
    EXPECT_BYTES(Bytes(all.begin(), all.begin() + 3), (Bytes{'o', 'l', 'd'}));
    // The WAV starts at offset 3 in this file, which puts its RIFF size at 3 + 4.
    EXPECT_EQ(le32(all, 3 + 4), 0xFFFFFFFFU);
    EXPECT_BYTES(Bytes(all.begin() + 47, all.end()), frames) << "appended";

    // --raw takes a WAV file's header for audio.
    const Bytes wav = read_bytes(path("out.wav"));
    // This needs the out.wav written above. Its header and audio alike count as 8-bit mono
    // samples, and at a step of 32768 every byte of the file comes out twice.
    ASSERT_EQ(sh("$P --raw out.wav all.raw 11025 22050").status, 0);
    EXPECT_BYTES(read_bytes(path("all.raw")), closed_form(wav, exact_step(11025, 22050)))
        << "--raw";

    // A 24-bit 6-channel raw file wrapped: EXTENSIBLE, read back by others.
    write_bytes(path("six.raw"), all_values(std::size_t{18} * 300));
    ASSERT_EQ(
        sh("$P -c 6 -b 24 -t wav six.raw six.wav 8000 16000 && ffprobe -v error "
           "-show_entries stream=sample_rate,channels,bits_per_raw_sample -of csv=p=0 six.wav")
            .out,
        "16000,6,24\n");
}

#endif

// The header of a plain 8-bit mono PCM file at `rate` holding `data` bytes,
// as RIFF/WAVE lays it out.
Bytes wav_header_8bit(std::uint32_t rate, std::uint32_t data)
{
    Bytes h{'R', 'I', 'F', 'F'};
    // The RIFF size is the 44-byte header less its first 8 bytes, plus the data and its pad byte.
    // For 3 bytes of data it is 36 + 3 + 1 = 40, in a file of 48 bytes.
    put(h, 36 + data + data % 2, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(h, 16, 4);
    put(h, 1, 2);    // PCM
    put(h, 1, 2);    // channels
    put(h, rate, 4); // frames per second
    put(h, rate, 4); // bytes per second
    put(h, 1, 2);    // block align
    put(h, 8, 2);    // bits per sample
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    // The data size leaves the pad byte out, unlike the RIFF size above: 3 bytes of data are
    // declared as 3.
    put(h, data, 4);
    return h;
}

TEST_F(Formats, AnOddDataChunkIsFollowedByItsPadByte)
{
    const Bytes three{0x80, 0x81, 0x82};
    write_bytes(path("three.raw"), three);
    Bytes wav = wav_header_8bit(8000, 3);
    // Three samples and the zero that pads them to an even length. Were the pad read as audio, the
    // second case would give a fourth sample.
    wav.insert(wav.end(), {0x80, 0x81, 0x82, 0});
    write_bytes(path("three.wav"), wav);
    write_bytes(path("two.raw"), {0x10, 0x7F});
    // At 3000 to 4000 the step is 49152, three quarters of a frame: two
    // frames make three outputs, frames 0, 0 and 1; one makes two.
    const struct Case {
        std::vector<std::string> args;
        std::uint32_t rate;
        // The audio expected, without a pad byte. The first three cases end at an odd 3 bytes, the
        // first two by copying and the third by conversion; the last doubles 3 bytes to 6 and
        // needs no pad.
        Bytes data;
    } cases[] = {
        {{"-t", "wav", path("three.raw"), path("out.wav"), "8000", "8000"}, 8000, three},
        {{"-r", "8000", path("three.wav"), path("out.wav")}, 8000, three},
        {{"-t", "wav", path("two.raw"), path("out.wav"), "3000", "4000"}, 4000, {0x10, 0x10, 0x7F}},
        {{"-t", "wav", path("three.raw"), path("out.wav"), "4000", "8000"},
         8000,
         {0x80, 0x80, 0x81, 0x81, 0x82, 0x82}},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.rate << ", " << c.data.size() << ": " << r.out;
        // The whole file is compared and not only its audio, so a wrong size field, a missing pad
        // byte or an extra one all show.
        Bytes wanted = wav_header_8bit(c.rate, static_cast<std::uint32_t>(c.data.size()));
        wanted.insert(wanted.end(), c.data.begin(), c.data.end());
        if (c.data.size() % 2 != 0)
            wanted.push_back(0);
        EXPECT_BYTES(read_bytes(path("out.wav")), wanted) << c.rate << ", " << c.data.size();
    }
}

TEST_F(Formats, ChunksAfterTheDataAreNotAudio)
{
    // The data chunk ends inside the first read and beyond it.
    for (const std::size_t size : {std::size_t{5}, app::IN_BLOCK + 5}) {
        const Bytes audio = all_values(size);
        Bytes file =
            wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, static_cast<std::uint32_t>(size), audio);
        file.push_back(0); // the data chunk's pad byte
        // A 16-byte body behind an 8-byte chunk header. Taken for audio together with the pad
        // byte, these 25 bytes would lengthen the output by 50.
        chunk(file, "LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0, 'x', 'y', 'z', 0});
        write_bytes(path("in.wav"), file);
        const Result r = run({"-t", "raw", "-r", "16000", path("in.wav"), path("out.raw")});
        EXPECT_EQ(r.status, 0) << size << ": " << r.out;
        // From 8000 to 16000 the step is 32768, half a frame, so 5 bytes of audio must give
        // exactly 10.
        EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(audio, 32768)) << size << " bytes";
    }
}

// A data chunk one or two bytes past whole frames (24-bit mono, 16-bit
// stereo), a LIST chunk after it: the input as the file, and the output
// expected at 16000 Hz, whose data is the rule over the whole frames.
struct PartialFrame {
    std::uint16_t channels, bits;
    // Bytes after the last whole frame; it has to stay above 0 and below the frame size, or they
    // would be no partial frame.
    std::size_t extra;
};
// With the 7 whole frames used below, the data is 22, 23, 29 and 30 bytes long, so both frame
// sizes are tried with and without a pad byte in the input.
const PartialFrame PARTIAL_FRAMES[] = {{1, 24, 1}, {1, 24, 2}, {2, 16, 1}, {2, 16, 2}};

// With `streamed`, the data chunk declares no size and runs to the end;
// else a LIST chunk follows it, kept after the output's. From a pipe, the
// output's sizes are written at the end, with room kept for 64-bit ones.
std::pair<Bytes, Bytes> partial_frame_files(const PartialFrame& c, bool streamed = false,
                                            bool from_pipe = false)
{
    // The channels are widened first so that the product is taken in size_t: 1 * 24 / 8 is 3 and 2
    // * 16 / 8 is 4.
    const std::size_t frame = std::size_t{c.channels} * c.bits / 8;
    const Bytes whole = all_values(7 * frame);
    Bytes audio = whole;
    // The declared size counts these bytes too. They are left out of the expected audio, so an
    // output that held the partial frame would differ in length.
    audio.insert(audio.end(), c.extra, 0xEE);
    Bytes in = wav_file({{"fmt ", fmt_body(1, c.channels, 8000, c.bits)}},
                        streamed ? 0xFFFFFFFF : static_cast<std::uint32_t>(audio.size()), audio);
    if (!streamed) {
        // A chunk starts at an even offset, so an odd data chunk needs its pad byte before LIST.
        // The streamed form gets neither, since whatever follows would be read as audio.
        if (audio.size() % 2 != 0)
            in.push_back(0);
        chunk(in, "LIST", {'I', 'N', 'F', 'O'});
    }
    // The flag asks for the room kept for 64-bit sizes; the two lists are the chunks before and
    // after the audio.
    Around around{from_pipe, {}, {}};
    if (!streamed)
        around.after = {{"LIST", {'I', 'N', 'F', 'O'}}};
    // Only the 7 whole frames count, held twice each: 14 frames, or 42 bytes of 24-bit mono and 56
    // of 16-bit stereo. Both are even, so the output has no pad byte even where the input had one.
    return {in, whole_wav(fmt_body(1, c.channels, 16000, c.bits), closed_form(whole, 32768, frame),
                          around)};
}

TEST_F(Formats, ADataChunkPastWholeFramesIsHeldOverItsWholeFrames)
{
    for (const PartialFrame& c : PARTIAL_FRAMES) {
        const auto [in, wanted] = partial_frame_files(c);
        write_bytes(path("in.wav"), in);
        const Result r = run({"-r", "16000", path("in.wav"), path("out.wav")});
        EXPECT_EQ(r.status, 0) << c.bits << " bits, " << c.extra << " over: " << r.out;
        EXPECT_BYTES(read_bytes(path("out.wav")), wanted)
            << c.bits << " bits, " << c.extra << " over";
    }
}

#ifndef _WIN32
TEST_F(Formats, ADataChunkPastWholeFramesIsHeldOverItsWholeFramesFromAPipe)
{
    for (const bool streamed : {false, true})
        for (const PartialFrame& c : PARTIAL_FRAMES) {
            const auto [in, wanted] = partial_frame_files(c, streamed, true);
            int fds[2];
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            // Small enough for the pipe to hold whole.
            ASSERT_EQ(write(fds[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
            // The reader meets the end of its input only once no write end is open. Left open,
            // this one would keep the streamed case waiting for more.
            close(fds[1]);
            const Result r = run({"-r", "16000", "-", path("out.wav")}, {fds[0], -1, -1});
            close(fds[0]);
            EXPECT_EQ(r.status, 0) << c.bits << " bits, " << c.extra << " over: " << r.err;
            EXPECT_BYTES(read_bytes(path("out.wav")), wanted)
                << c.bits << " bits, " << c.extra << " over";
        }
}
#endif

#ifndef _WIN32
TEST_F(Formats, StandardInputIsMeasuredFromWhereItIsRead)
{
    // A shell read the first 500 bytes of the file already: the header
    // declares the 500 left, held twice, into a file and into a pipe.
    const Bytes input = all_values(1000);
    write_bytes(path("in.raw"), input);
    // The 500 bytes left, held twice, are 1000 bytes of audio behind a header that declares just
    // that. Counting the whole file would declare 2000.
    const Bytes wanted = whole_wav(fmt_body(1, 1, 16000, 8),
                                   closed_form(Bytes(input.begin() + 500, input.end()), 32768));
    for (const bool into_pipe : {false, true}) {
        const int in = open(path("in.raw").c_str(), O_RDONLY | O_CLOEXEC);
        // The offset belongs to the open file, so whoever reads through this descriptor starts at
        // byte 500.
        ASSERT_EQ(lseek(in, 500, SEEK_SET), 500);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const std::string out = into_pipe ? "-" : path("out.wav");
        // Nothing reads the pipe until this returns, so the output has to fit in it: a 44-byte
        // header and 1000 bytes do.
        const Result r =
            run({"-t", "wav", "-", out, "8000", "16000"}, {in, into_pipe ? fds[1] : -1, -1});
        close(in);
        // Closed before the read below, so that an empty output ends that read instead of blocking
        // it.
        close(fds[1]);
        // One byte more than expected, so an output that is too long shows as a difference instead
        // of being cut to fit.
        Bytes got(wanted.size() + 1);
        const ssize_t n = into_pipe ? read(fds[0], got.data(), got.size()) : 0;
        close(fds[0]);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(r.status, 0) << into_pipe << ": " << r.err << r.out;
        EXPECT_BYTES(into_pipe ? got : read_bytes(path("out.wav")), wanted)
            << "into a pipe " << into_pipe;
    }
}

TEST_F(Formats, AFileThatReportsNoSizeIsOfUnknownSize)
{
    // procfs reports a size of 0 for files that hold text.
    const Result r = sh("$P -t wav /proc/self/status - 8000 | od -An -tx1 -j4 -N4; "
                        "$P -t wav /proc/self/status - 8000 | od -An -tx1 -j40 -N4");
    EXPECT_EQ(r.out, " ff ff ff ff\n ff ff ff ff\n");
}

TEST_F(Formats, StreamedDataOfOddLengthComesBackExactly)
{
    // Into a pipe the size is unknown, so no pad byte follows the data: a
    // reader to the end would take it for a sample.
    const struct Case {
        const char* options;
        // Octal escapes for the shell's printf, the backslashes doubled for C++. The second string
        // is nine bytes, three frames of 24-bit mono.
        const char* bytes;
        std::size_t size;
        // Bytes before the audio. 24-bit samples get an EXTENSIBLE fmt body of 40 bytes where
        // plain PCM has 16, hence 68 and not 44.
        std::size_t header;
    } cases[] = {{"", "\\200\\201\\202", 3, 44}, {"-b 24", "\\1\\2\\3\\4\\5\\6\\7\\10\\11", 9, 68}};
    for (const Case& c : cases) {
        const std::string make =
            std::string("printf '") + c.bytes + "' | $P " + c.options + " -t wav - - 8000 8000";
        const Result mid = sh(make + " | wc -c");
        // Header and samples alone: 44 + 3 = 47 and 68 + 9 = 77. A pad byte would make either one
        // more.
        EXPECT_EQ(std::stoul(mid.out), c.header + c.size) << c.options;
        // The second run takes the first one's stream from a pipe and keeps the rate, so the bytes
        // must come back as printf wrote them.
        const Result back = sh(make + " | $P -t raw -r 8000 - - | od -An -tx1");
        const Result original = sh(std::string("printf '") + c.bytes + "' | od -An -tx1");
        EXPECT_EQ(back.status, 0) << c.options << back.err;
        EXPECT_EQ(back.out, original.out) << c.options;
    }
}
#endif

TEST_F(Formats, AHeaderArrivingAByteAtATimeIsRead)
{
    const Bytes audio = all_values(11);
    Script script;
    // LIST comes before fmt and has an odd body of 5 bytes, so the reader has to pass an unneeded
    // chunk and its pad byte to find the format.
    script.data = wav_file({{"LIST", Bytes(5, 'x')}, {"fmt ", fmt_body(1, 1, 8000, 8)}}, 11, audio);
    script.pieces = {1};
    // The file on disk is empty: the header and audio come from the script, through the scripted
    // input handed to app::run.
    write_bytes(path("in.wav"), {});
    std::string in = path("in.wav");
    std::string out = path("out.raw");
    std::string type = "-traw";
    std::string rate = "-r16000";
    // argv holds pointers into the strings above, which must outlive the call. The count of 5
    // includes the null program name but not the closing null.
    char* argv[] = {nullptr, type.data(), rate.data(), in.data(), out.data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = app::run(5, argv, scripted_input(script));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << printed;
    EXPECT_BYTES(read_bytes(out), closed_form(audio, 32768));
}

TEST_F(Formats, ARefusalTheInputsSizeForetellsLeavesAnExistingOutputAlone)
{
    // The header declares 100000 bytes of audio where 1000 follow.
    write_bytes(path("short.wav"),
                wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 100000, all_values(1000)));
    // With two 8-bit channels, 101 bytes are 50 frames and one byte over.
    write_bytes(path("odd.raw"), all_values(101));
    const struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-r", "16000", path("short.wav"), path("out.wav")},
         "Can't read \"" + path("short.wav") +
             "\": its data ends before its declared size (--ignore-length reads what there is)"},
        {{"-c", "2", path("odd.raw"), path("out.wav"), "8000"},
         "Can't read \"" + path("odd.raw") + "\": it ends inside a frame"},
    };
    for (const Case& c : cases) {
        // Written afresh for each case. The output must still hold these bytes afterwards, which
        // shows that the refusal comes before out.wav is opened for writing and emptied.
        write_bytes(path("out.wav"), {'k', 'e', 'e', 'p'});
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_BYTES(read_bytes(path("out.wav")), (Bytes{'k', 'e', 'e', 'p'})) << c.line;
    }
}

TEST_F(Formats, RefusalsSayWhyInOneLineAndLeaveNoOutput)
{
    const std::string usage_line = USAGE.substr(0, USAGE.find('\n'));
    write_bytes(path("in.raw"), all_values(10));
    write_bytes(path("odd.raw"), all_values(1001));
    write_bytes(path("adpcm.wav"), wav_file({{"fmt ", fmt_body(0x11, 1, 8000, 4)}}, 4, Bytes(4)));
    write_bytes(path("nofmt.wav"), wav_file({{"LIST", Bytes(4)}}, 4, Bytes(4)));
    write_bytes(path("mono16.wav"), wav_file({{"fmt ", fmt_body(1, 1, 8000, 16)}}, 4, Bytes(4)));
    write_bytes(path("short.wav"), wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 100, Bytes(10)));
    // Almost 4 GiB declared, with 956 bytes behind the header.
    write_bytes(path("huge.wav"),
                wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 0xFFFFFFF0, Bytes(956)));
    // The fmt body runs from byte 20 to byte 36, so a cut at 30 falls inside it.
    write_bytes(path("cut.wav"), first(wav_file({{"fmt ", fmt_body(1, 1, 8000, 8)}}, 4), 30));
    // 129 channels of 2 bytes make frames of 258 bytes, just over the limit of 256.
    write_bytes(path("wide.wav"), wav_file({{"fmt ", fmt_body(1, 129, 8000, 16)}}, 0, Bytes(516)));
    const std::string in = path("in.raw");
    const struct Case {
        std::vector<std::string> args;
        // In this table 1 goes with a file that can't be opened or whose contents can't be used,
        // and 2 with a command that asks for something impossible or contradicts the input's
        // header.
        int status;
        std::string line;
    } cases[] = {
        {{path("missing.raw"), path("out.raw"), "8000"},
         1,
         "Can't open \"" + path("missing.raw") + "\""},
        {{in, path("no/out.raw"), "8000"}, 1, "Can't open \"" + path("no/out.raw") + "\""},
        {{in, in, "8000"}, 2, "Can't open \"" + in + "\": it is the input file"},
        {{"-x", in, path("out.raw"), "8000"},
         2,
         "Can't use option \"-x\": there is no such option"},
        {{"--rate"}, 2, "Can't use option \"--rate\": it needs a value"},
        {{"-t", "mp3", in, path("out.raw"), "8000"},
         2,
         std::string("Can't use type \"mp3\": the types are raw, wav, aiff, aifc, 8svx, rifx, w64, "
                     "caf") +
             (flac_built() ? ", au and flac" : " and au")},
        {{"-b", "12", in, path("out.raw"), "8000"},
         2,
         "Can't use bits \"12\": bits per sample are 8, 16, 24, 32 or 64"},
        {{"-c", "0", in, path("out.raw"), "8000"},
         2,
         "Can't use channels \"0\": channels are 1 to 256"},
        {{"-c", "256", "-b", "16", in, path("out.raw"), "8000"},
         2,
         "Can't use channels \"256\": a frame holds at most 256 bytes"},
        {{in, path("out.raw"), "44.1", "48k"},
         2,
         "Can't use rate \"44.1\": it is not a whole number of Hz"},
        {{in, path("out.raw"), "8000", "44,1k"},
         2,
         "Can't use rate \"44,1k\": it is not a number followed by at most a unit"},
        {{in, path("out.raw"), "1e5"},
         2,
         "Can't use rate \"1e5\": it is not a number followed by at most a unit"},
        {{"-r=44100", in, path("out.raw"), "8000"},
         2,
         "Can't use rate \"=44100\": it is not a number followed by at most a unit"},
        {{"-r", "48k", in, path("out.raw"), "8k", "44.1k"},
         2,
         "Can't use rate \"48k\": it differs from the output rate given"},
        {{in, path("out.raw"), "48000"},
         2,
         "Can't upsample from 48000 to 44100: need 0 < from <= to <= 65536 * from, or "
         "for the exact rule rates above 0, each at most 65536 times the other (--exact converts "
         "down too)"},
        {{in, path("out.raw")}, 2, usage_line},
        {{path("adpcm.wav"), path("out.wav")},
         1,
         "Can't read \"" + path("adpcm.wav") +
             "\": its WAV format 0x0011 is compressed or unknown"},
        {{path("nofmt.wav"), path("out.wav")},
         1,
         "Can't read \"" + path("nofmt.wav") + "\": it has no fmt chunk before its data"},
        {{path("mono16.wav"), path("out.wav"), "11025"},
         2,
         "Can't read \"" + path("mono16.wav") +
             "\": its header says a rate of 8000, not 11025 (the first rate given is the "
             "input's; -r gives the output's)"},
        {{"-c", "2", path("mono16.wav"), path("out.wav")},
         2,
         "Can't read \"" + path("mono16.wav") +
             "\": its header says 1 channels of 16 bits, signed"},
        {{path("cut.wav"), path("out.wav")},
         1,
         "Can't read \"" + path("cut.wav") + "\": its WAV header ends before its data"},
        {{path("wide.wav"), path("out.wav")},
         1,
         "Can't read \"" + path("wide.wav") + "\": its frames of 258 bytes are wider than 256"},
        {{"-b", "16", path("odd.raw"), path("out.raw"), "8000"},
         1,
         "Can't read \"" + path("odd.raw") + "\": it ends inside a frame"},
        {{path("short.wav"), path("out.wav")},
         1,
         "Can't read \"" + path("short.wav") +
             "\": its data ends before its declared size (--ignore-length reads what there is)"},
        // Its size tells before the 4 GiB limit would.
        {{path("huge.wav"), path("out.wav")},
         1,
         "Can't read \"" + path("huge.wav") +
             "\": its data ends before its declared size (--ignore-length reads what there is)"},
        {{"-t", "wav", "-b", "16", "-e", "unsigned", in, path("out.wav"), "8000"},
         2,
         "Can't write \"" + path("out.wav") +
             "\": WAV holds samples of more than 8 bits signed (-e signed, or -t raw)"},
        {{"-e", "float", in, path("out.raw"), "8000"},
         2,
         "Can't use encoding \"float\": float samples are of 32 or 64 bits"},
        {{"-b", "16", "-e", "ulaw", in, path("out.raw"), "8000"},
         2,
         "Can't use encoding \"ulaw\": its samples are of 8 bits"},
        {{"-e", "pcm", in, path("out.raw"), "8000"},
         2,
         "Can't use encoding \"pcm\": the encodings are signed, unsigned, float, alaw and ulaw"},
        {{"-e", "float", "-b", "32", path("mono16.wav"), path("out.wav")},
         2,
         "Can't read \"" + path("mono16.wav") +
             "\": its header says 1 channels of 16 bits, signed"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.line;
        // Only the first line is compared, because the case without any rate prints the usage
        // text, whose first line is usage_line.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.line);
        // Checked after each case, so a file left behind is reported with the case that made it.
        EXPECT_FALSE(fs::exists(path("out.wav")) || fs::exists(path("out.raw"))) << c.line;
    }
    // The case that names in.raw as both input and output must not have emptied or changed it.
    EXPECT_BYTES(read_bytes(in), all_values(10));
}

} // namespace

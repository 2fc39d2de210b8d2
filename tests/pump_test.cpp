// The pump: files around its block sizes, pipes fed piece by piece, frames
// split across reads, and the first failed read or write with its reason.
#include "files.hpp"
#include "pump.hpp"
#include "scripted_io.hpp"
#include "tool.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace app;

Conversion started(std::int32_t step, std::size_t frame)
{
    Conversion c{{}, step == POINTUP_PHASE_ONE, frame, {0, false}};
    EXPECT_EQ(pointup_start(&c.state, step, frame), 0);
    return c;
}

const Io PLATFORM = platform_io();

TEST(Pump, FramesSplitAcrossReadsAreCarried)
{
    // Reads of every size from 1 to 7 bytes cut 3- and 6-byte frames
    // anywhere; the last 2 bytes are no whole frame.
    for (const std::size_t frame : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
        for (const std::int32_t step : {65536, 43690, 11888, 1000}) {
            Script script;
            script.data = random_bytes(600 * frame + (frame > 2 ? 2 : 0), frame);
            script.pieces = {1, 2, 3, 4, 5, 6, 7};
            Conversion c = started(step, frame);
            const PumpResult r = pump(0, 1, c, scripted(script));
            EXPECT_EQ(r.failed, PumpResult::NONE);
            EXPECT_EQ(r.partial, frame > 2 ? 2U : 0U) << frame;
            EXPECT_BYTES(script.written, closed_form(script.data, step, frame))
                << "frame " << frame << ", step " << step;
        }
    }
}

TEST(Pump, AFilesOutputLeavesInWholeBlocksAStreamsAsItIsMade)
{
    for (const std::size_t frame : {std::size_t{1}, std::size_t{3}}) {
        for (const std::int32_t step : {11888, 60211}) {
            for (const bool file : {true, false}) {
                for (const std::size_t bytes : {OUT_BLOCK, OUT_BLOCK_CACHED}) {
                    const std::size_t block = bytes / frame * frame;
                    Script script;
                    script.data = random_bytes((5 * IN_BLOCK + 123) / frame * frame, frame);
                    Conversion c = started(step, frame);
                    Audio audio;
                    audio.whole_blocks = file;
                    audio.block = bytes;
                    const PumpResult r = pump(0, 1, c, scripted(script), audio);
                    const std::string what =
                        std::string(file ? "file" : "stream") + ", frame " + std::to_string(frame) +
                        ", step " + std::to_string(step) + ", block " + std::to_string(bytes);
                    EXPECT_EQ(r.failed, PumpResult::NONE) << what;
                    EXPECT_BYTES(script.written, closed_form(script.data, step, frame)) << what;
                    const std::vector<std::size_t>& sizes = script.write_sizes;
                    ASSERT_FALSE(sizes.empty()) << what;
                    if (file) {
                        // One write a whole block, the rest at the end.
                        EXPECT_EQ(sizes.size(), (script.written.size() + block - 1) / block)
                            << what;
                        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
                            EXPECT_EQ(sizes[i], block) << what << ", write " << i;
                    } else {
                        // Every read's output before the next read: 6 reads.
                        EXPECT_GE(sizes.size(), 6U) << what;
                        for (const std::size_t size : sizes)
                            EXPECT_LE(size, block) << what;
                    }
                }
            }
        }
    }
}

TEST(Pump, StopsAtTheFirstFailureWithItsReason)
{
    const std::int32_t step = 11888;
    // The read fails after 100 bytes: their output is out, then EIO.
    Script script;
    script.data = all_values(100);
    script.error = EIO;
    Conversion c = started(step, 1);
    PumpResult r = pump(0, 1, c, scripted(script));
    EXPECT_EQ(r.failed, PumpResult::READ);
    EXPECT_EQ(r.error, EIO) << std::strerror(r.error);
    EXPECT_BYTES(script.written, closed_form(script.data, step));

    // The write fails: the pump stops there, the input mostly unread.
    script = Script{};
    script.data = all_values(16 * IN_BLOCK);
    script.write_room = 1000;
    c = started(step, 1);
    r = pump(0, 1, c, scripted(script));
    EXPECT_EQ(r.failed, PumpResult::WRITE);
    EXPECT_EQ(r.error, ENOSPC) << std::strerror(r.error);
    EXPECT_LT(script.at, script.data.size() / 2);
}

TEST(Pump, StopsBeforeOutputPastItsMost)
{
    // 1000 bytes held twice make 2000; at most 1999 or 1500, the pump stops
    // before it writes past the most, and says so; at 2000 it ends.
    for (const std::uint64_t most :
         {std::uint64_t{1500}, std::uint64_t{1999}, std::uint64_t{2000}}) {
        Script script;
        script.data = all_values(1000);
        Conversion c = started(32768, 1);
        const PumpResult r = pump(0, 1, c, scripted(script), {}, most);
        EXPECT_EQ(r.failed, most < 2000 ? PumpResult::TOO_LONG : PumpResult::NONE) << most;
        EXPECT_LE(script.written.size(), most);
        if (most == 2000) {
            EXPECT_BYTES(script.written, closed_form(script.data, 32768));
        }
    }
}

class PumpFiles : public TempDir {};

// `filling` makes one input block fill the output block exactly.
constexpr auto FILLING = static_cast<std::int32_t>(std::uint64_t{IN_BLOCK} * 65536 / OUT_BLOCK);

struct BlockCase {
    std::int32_t step;
    std::size_t frame;
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << "step " << c.step << ", " << c.frame << "-byte frames";
}

class PumpBlocks : public TempDir, public testing::WithParamInterface<BlockCase> {};

TEST_P(PumpBlocks, FilesMatchTheRuleAroundTheBlockSizes)
{
    const BlockCase& k = GetParam();
    std::vector<std::size_t> lengths{0, 1, IN_BLOCK - 1, IN_BLOCK, IN_BLOCK + 1, 2 * IN_BLOCK + 1};
    if (k.step == 65536)
        lengths.insert(lengths.end(), {OUT_BLOCK - 1, OUT_BLOCK, OUT_BLOCK + 1});
    for (const std::size_t length : lengths) {
        if (k.step <= 1024 && length > IN_BLOCK + 1)
            continue; // holds of 64 make outputs large enough already
        const Bytes input = all_values(length * k.frame + (k.frame > 1 ? 1 : 0));
        write_bytes(path("in.raw"), input);
        const int in = open_input(path("in.raw").c_str());
        const int out = open_output(path("out.raw").c_str());
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        Conversion c = started(k.step, k.frame);
        const PumpResult r = pump(in, out, c, PLATFORM);
        EXPECT_EQ(close_file(in), 0);
        EXPECT_EQ(close_file(out), 0);
        EXPECT_EQ(r.failed, PumpResult::NONE) << std::strerror(r.error);
        EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, k.step, k.frame))
            << length << " frames";
    }
}

// Frames of 3 and 6 bytes do not divide the blocks.
INSTANTIATE_TEST_SUITE_P(Steps, PumpBlocks,
                         testing::Values(BlockCase{65536, 1}, BlockCase{65535, 1},
                                         BlockCase{FILLING, 1}, BlockCase{1024, 1},
                                         BlockCase{11888, 1}, BlockCase{11888, 3},
                                         BlockCase{FILLING, 6}, BlockCase{65536, 3}),
                         [](const testing::TestParamInfo<BlockCase>& p) {
                             return "step" + std::to_string(p.param.step) + "_frame" +
                                    std::to_string(p.param.frame);
                         });

// Pipes that fill as they are read and folders that open but fail to read,
// on POSIX.
#ifndef _WIN32
TEST_F(PumpFiles, ReadsAPipeFedInSmallUnevenPieces)
{
    const Bytes input = all_values(3 * IN_BLOCK + 123);
    const std::int32_t step = static_cast<std::int32_t>(exact_step(44100, 48000));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        EXPECT_TRUE(feed_unevenly(fds[1], input));
        close(fds[1]);
    });
    const int out = open_output(path("out.raw").c_str());
    Conversion c = started(step, 2);
    const PumpResult r = pump(fds[0], out, c, PLATFORM);
    writer.join();
    close(fds[0]);
    close(out);
    EXPECT_EQ(r.failed, PumpResult::NONE);
    EXPECT_EQ(r.partial, 1U);
    EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, step, 2));
}

TEST(Pump, WritesAllThatAPieceDeterminesBeforeTheNextArrives)
{
    // Each piece is written only once the output of the one before has come
    // out whole, so a pump that waits for more input stalls the test.
    const Bytes input = all_values(40 * 800 + 13);
    for (const std::int32_t step : {11888, 65536, 524}) {
        int in_fds[2];
        int out_fds[2];
        ASSERT_EQ(pipe(in_fds), 0);
        ASSERT_EQ(pipe(out_fds), 0);
        Conversion c = started(step, 1);
        PumpResult result{};
        std::thread pumping([&] { result = pump(in_fds[0], out_fds[1], c, PLATFORM); });
        Bytes got;
        const testing::AssertionResult kept_up =
            in_lockstep(in_fds[1], out_fds[0], input, 800, step, got);
        close(in_fds[1]);
        if (!kept_up)
            close(out_fds[0]); // so that a pump still writing fails rather than waits
        pumping.join();
        ASSERT_TRUE(kept_up) << "step " << step;
        EXPECT_EQ(result.failed, PumpResult::NONE);
        close(in_fds[0]);
        close(out_fds[1]);
        unsigned char extra = 0;
        EXPECT_EQ(read(out_fds[0], &extra, 1), 0) << "output past the end";
        close(out_fds[0]);
        EXPECT_BYTES(got, closed_form(input, step));
    }
}

TEST_F(PumpFiles, ADirectoryOrAFullDeviceFailsWithItsReason)
{
    fs::create_directory(path("dir"));
    const int folder = open_input(path("dir").c_str());
    const int out = open_output(path("out.raw").c_str());
    Conversion c = started(32768, 1);
    PumpResult r = pump(folder, out, c, PLATFORM);
    EXPECT_EQ(r.failed, PumpResult::READ);
    EXPECT_EQ(r.error, EISDIR);
    close(folder);
    close(out);

    write_bytes(path("in.raw"), all_values(1000));
    const int in = open_input(path("in.raw").c_str());
    const int full = open_output("/dev/full");
    c = started(32768, 1);
    r = pump(in, full, c, PLATFORM);
    EXPECT_EQ(r.failed, PumpResult::WRITE);
    EXPECT_EQ(r.error, ENOSPC);
    close(in);
    close(full);
}
#endif

} // namespace

// mp4mux on libx265's output, as a user runs it: its defaults (B-frames in a
// pyramid, open GOPs whose CRA pictures have leading pictures), GOPs short
// and long, Main 10 and 4:2:2 at 10 bits, each against ffmpeg's own MP4 of
// the same encode; a stream cut at a CRA picture, whose RASL pictures cannot
// be decoded; the codec told on the command line; and a live recording
// killed part way.
#include "tests/mp4mux/hevc_recording.h"
#include "tests/support/child_process.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/fifo_writer.h"

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace orvelle::test {
namespace {

class HevcEncoderOutput : public ::testing::TestWithParam<HevcEncoding> {};

TEST_P(HevcEncoderOutput, PresentsEveryPictureAsTheReferenceDoes)
{
    RecordAndCompare(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, HevcEncoderOutput,
    ::testing::Values(HevcEncoding{"Defaults", {.frames = 60}, "Main", "Main", 8},
                      HevcEncoding{"ShortKeyint", {.frames = 60, .keyFrameInterval = 12}, "Main", "Main", 8},
                      // One CRA picture, at 250, and counts past the 256 that the LSBs hold.
                      HevcEncoding{"LongKeyint", {.frames = 300, .preset = "fast"}, "Main", "Main", 8},
                      HevcEncoding{"Main10", {.frames = 40, .pixelFormat = "yuv420p10le"}, "Main 10", "Main 10", 10},
                      HevcEncoding{"Main422At10Bits",
                                   {.frames = 40, .keyFrameInterval = 20, .pixelFormat = "yuv422p10le"},
                                   "Main 4:2:2 10",
                                   "Rext",
                                   10}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream from its second IRAP picture on: a CRA picture whose RASL
// pictures refer to pictures before the cut. They are dropped, as decoders
// drop them, and counted; every other picture decodes as ffmpeg decodes the
// cut stream itself.
TEST(HevcStream, CutAtACraPictureLosesOnlyItsUndecodableLeadingPictures)
{
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsHevcTracks;
    }
    const std::vector<uint8_t> whole = ReadFileBytes(H265ReferenceAnnexB({.frames = 60, .keyFrameInterval = 12}));
    // The parameter sets in front of the second IRAP picture: the second VPS.
    const std::vector<uint8_t> vps = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01};
    auto cut = std::search(whole.begin() + 1, whole.end(), vps.begin(), vps.end());
    ASSERT_NE(cut, whole.end());
    const std::filesystem::path stream = HevcOutput("cut_at_cra.hevc");
    std::ofstream(stream, std::ios::binary)
        .write(reinterpret_cast<const char*>(&*cut), static_cast<std::streamsize>(whole.end() - cut));

    const std::filesystem::path output = HevcOutput("cut_at_cra.mp4");
    const CommandResult run =
        RunMp4mux("--video " + ShellQuote(stream.string()) + " -o " + ShellQuote(output.string()));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("leading pictures (RASL) of the picture that the stream starts at dropped"),
              std::string::npos)
        << run.errors;
    const std::vector<std::string> expected = PictureHashes(stream);
    EXPECT_EQ(PictureHashes(output), expected);
    EXPECT_EQ(DecodeErrors(output), "");
    // The 12 pictures presented before the CRA picture are gone, its RASL
    // pictures among them: ffmpeg drops those too.
    EXPECT_EQ(expected.size(), 48u);
}

TEST(HevcStream, TheCommandLineMayNameTheCodec)
{
    const std::filesystem::path annexB = H265ReferenceAnnexB({.frames = 10});
    const std::filesystem::path output = HevcOutput("named_codec.mp4");
    const CommandResult named =
        RunMp4mux("--video-codec hevc --video " + ShellQuote(annexB.string()) + " -o " + ShellQuote(output.string()));
    if (!BundledMp4Library) {
        ExpectRefusedWithoutTheBundledLibrary(named, output);
        return;
    }
    EXPECT_EQ(named.exitCode, 0) << named.errors;
    // Named wrongly, the stream is not what it should be.
    const CommandResult wrong =
        RunMp4mux("--video-codec h264 --video " + ShellQuote(annexB.string()) + " -o " + ShellQuote(output.string()));
    EXPECT_EQ(wrong.exitCode, 3);
    EXPECT_EQ(wrong.errors.rfind("mp4mux: " + annexB.string() + ": ", 0), 0u) << wrong.errors;
}

// Fed through a FIFO a few pictures at a time and killed at any moment, the
// recording leaves its partial file, which plays everything fed to it but
// the last fragments under way (about two seconds at most), B-frames and
// leading pictures of CRA pictures among it; mp4mux --recover makes a
// finished file of it, with every one of those samples.
TEST(HevcStream, AKilledRecordingPlaysUpToItsLastFragment)
{
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsHevcTracks;
    }
    constexpr std::int64_t FramesPerSecond = 25;
    constexpr std::size_t FramesPerPiece = 3;
    const std::vector<uint8_t> stream =
        ReadFileBytes(H265ReferenceAnnexB({.frames = 100, .keyFrameInterval = 25, .preset = "fast"}));
    const std::vector<AccessUnit> units = SplitH265AccessUnits(stream);
    ASSERT_EQ(units.size(), 100u);
    std::vector<std::vector<uint8_t>> pieces;
    for (std::size_t i = 0; i < units.size(); i += FramesPerPiece) {
        std::vector<uint8_t> piece;
        for (std::size_t j = i; j < std::min(i + FramesPerPiece, units.size()); ++j) {
            const std::vector<uint8_t> unit = AnnexBBytes(units[j]);
            piece.insert(piece.end(), unit.begin(), unit.end());
        }
        pieces.push_back(std::move(piece));
    }
    std::mt19937 moments(20250103);
    std::uniform_int_distribution<std::size_t> piecesBeforeTheKill(2 * FramesPerSecond / FramesPerPiece,
                                                                   pieces.size() - 2);
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::filesystem::path folder = OutputDirectory("mp4mux_hevc") / ("killed-" + std::to_string(attempt));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        FifoWriter video(folder / "video.fifo");
        ChildProcess mp4mux(MP4MUX_PATH, {"--video", video.Path().string(), "-o", (folder / "out.mp4").string()});
        const std::size_t fed = piecesBeforeTheKill(moments);
        for (std::size_t i = 0; i < fed; ++i) {
            video.Write(pieces[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(video.Read(60));
        // Time for what went in to reach the file, as between two pictures.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        mp4mux.Signal(SIGKILL);
        ASSERT_TRUE(mp4mux.Wait(std::chrono::seconds(60)));
        std::optional<std::filesystem::path> partial;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".partial") {
                partial = entry.path();
            }
        }
        ASSERT_TRUE(partial);
        const auto framesFed = static_cast<std::int64_t>(std::min(fed * FramesPerPiece, units.size()));
        const ProbedFile probed = Probe(*partial);
        ASSERT_FALSE(probed.streams.empty()) << "after " << fed << " pieces";
        EXPECT_EQ(probed.streams[0].codecName, "hevc");
        EXPECT_GE(probed.streams[0].readFrames + 2 * FramesPerSecond, framesFed);
        EXPECT_LE(probed.streams[0].readFrames, framesFed);
        EXPECT_EQ(DecodeErrorsBeforeTheCut(*partial), "");
        ExpectRecoveredWhole(*partial, folder / "recovered.mp4", "recovered 1 track (HEVC, ");
    }
}

} // namespace
} // namespace orvelle::test

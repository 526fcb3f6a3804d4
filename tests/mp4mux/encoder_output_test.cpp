// The readers on what real encoders write: libx264 and ffmpeg's AAC encoder,
// run at test time. ffprobe gives the frame counts and sizes; the shared test
// splitters give the units each reader must hand out.
#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/annexb_reader.h"
#include "tools/mp4mux/input_file.h"

#include "tests/mp4mux/reader_runs.h"
#include "tests/support/bytes.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/media.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvelle::test {
namespace {

// Copies the bytes of each NAL unit into a vector of its own, so that two lists can be compared
// with == by count, order and content.
std::vector<Bytes> NalPayloads(std::span<const uint8_t> stream)
{
    std::vector<Bytes> payloads;
    for (const NalUnit& unit : SplitNalUnits(stream)) {
        payloads.emplace_back(unit.bytes.begin(), unit.bytes.end());
    }
    return payloads;
}

// The name passed on is a fixed label, not the path of the file or buffer being read.
AccessUnitRun ReadVideo(ByteSource& source, WindowLimits limits = {})
{
    return ReadAccessUnits(source, limits, "video.h264");
}

// Each access unit the reader gave holds the NAL units the shared splitter
// puts into it, in the same order.
void ExpectSameAccessUnits(const AccessUnitRun& read, std::span<const uint8_t> stream)
{
    const std::vector<AccessUnit> expected = SplitAccessUnits(stream);
    // The sizes must agree before the loop indexes the reader's units with the splitter's count. A
    // failing ASSERT returns from this helper alone; the calling test carries on after it.
    ASSERT_EQ(read.units.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        std::vector<Bytes> payloads;
        for (const NalUnit& unit : expected[i].nalUnits) {
            payloads.emplace_back(unit.bytes.begin(), unit.bytes.end());
        }
        // The reader's unit is itself split again with the shared splitter, so both sides are
        // lists of NAL unit bytes and a unit lost, added or moved to a neighbouring picture shows
        // up.
        ASSERT_EQ(NalPayloads(read.units[i]), payloads) << "access unit " << i;
        EXPECT_EQ(read.idr[i], expected[i].IsIdr()) << "access unit " << i;
    }
}

struct EncodedVideo {
    const char* name;
    H264Options options;
};

class EncodedH264 : public ::testing::TestWithParam<EncodedVideo> {};

TEST_P(EncodedH264, SplitsIntoOneAccessUnitPerFrameAndGivesTheFrameSize)
{
    // The stream is judged from two independent sides: ffprobe for the frame count and size, and
    // the shared splitter for the exact contents of each access unit.
    const std::filesystem::path path = H264Stream(GetParam().options);
    const ProbedFile probed = Probe(path);
    // Guards the uses of streams[0] below.
    ASSERT_EQ(probed.streams.size(), 1u);
    const Bytes stream = ReadFileBytes(path);

    InputFile file;
    std::string problem;
    ASSERT_TRUE(file.Open(path.string(), problem)) << problem;
    EXPECT_EQ(file.Size(), stream.size());
    const AccessUnitRun read = ReadVideo(file);
    ASSERT_EQ(read.last, ReadStatus::End) << read.error;
    EXPECT_EQ(static_cast<int64_t>(read.units.size()), probed.streams[0].readFrames);
    // The size expected is the visible one, after cropping. H.264 codes whole macroblocks of 16 x
    // 16, so 1080 rows are coded as 68 x 16 = 1088 with 8 cropped, and 642 x 362 is coded as 656 x
    // 368.
    EXPECT_EQ(static_cast<int>(read.facts.width), probed.streams[0].width);
    EXPECT_EQ(static_cast<int>(read.facts.height), probed.streams[0].height);
    EXPECT_TRUE(read.idr.front());
    ExpectSameAccessUnits(read, stream);

    // The same through a small window fed in odd pieces.
    MemoryByteSource pieces(stream, 4093);
    // Four pieces of 4093 bytes make 16372, 12 short of the 16384 in the first limit, so pieces
    // and window do not line up. The second limit is 4 MiB.
    const AccessUnitRun small = ReadVideo(pieces, {16 << 10, 4 << 20});
    ASSERT_EQ(small.last, ReadStatus::End) << small.error;
    // Compared with the first run, not with the splitter: the units must not depend on how the
    // input arrives.
    EXPECT_EQ(small.units, read.units);
}

H264Options Video(int width, int height, int frames, const char* pixelFormat = "yuv420p", const char* x264 = "")
{
    H264Options options;
    options.width = width;
    options.height = height;
    options.frames = frames;
    // Clips of 20 frames or more run past this interval, while those of 8 frames end before it.
    options.keyFrameInterval = 12;
    options.pixelFormat = pixelFormat;
    options.x264Params = x264;
    return options;
}

// Custom 4x4 and 8x8 quantisation matrices, which the SPS carries as scaling lists.
const char* CustomScalingLists()
{
    // Built once and kept in a static string, so the pointer returned stays valid until the
    // program ends, however long the options that hold it live.
    static const std::string lists = [] {
        std::string cqm4 = "cqm4=";
        for (int i = 0; i < 16; ++i) {
            // The i % 3 term makes the steps uneven: the values run 6, 10, 14, 15 and end at 51.
            // The commas go between the entries, with none after the last.
            cqm4 += std::to_string(6 + i * 3 + (i % 3)) + (i < 15 ? "," : "");
        }
        std::string cqm8 = "cqm8=";
        for (int i = 0; i < 64; ++i) {
            // Here i % 5 also makes the values fall at times: entry 4 is 8 + 4 + 4 = 16 and entry
            // 5 is 8 + 5 + 0 = 13. The last entry is 74.
            cqm8 += std::to_string(8 + i + (i % 5)) + (i < 63 ? "," : "");
        }
        return cqm4 + ":" + cqm8;
    }();
    return lists.c_str();
}

// Each row bends one property of the plain 4:2:0 clip: its size and cropping, the chroma format,
// interlacing, the slices per frame or the scaling lists.
INSTANTIATE_TEST_SUITE_P(
    Shapes, EncodedH264,
    ::testing::Values(EncodedVideo{"Small", Video(320, 240, 50)}, EncodedVideo{"FullHdCropped", Video(1920, 1080, 8)},
                      EncodedVideo{"OddMacroblocks", Video(642, 362, 8)},
                      EncodedVideo{"High422", Video(352, 288, 8, "yuv422p")},
                      EncodedVideo{"High444", Video(352, 288, 8, "yuv444p")},
                      EncodedVideo{"Interlaced", Video(320, 240, 8, "yuv420p", "interlaced=1")},
                      EncodedVideo{"FourSlicesPerFrame", Video(320, 240, 20, "yuv420p", "slices=4")},
                      EncodedVideo{"ScalingLists", Video(320, 240, 8, "yuv420p", CustomScalingLists())}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the start code length, 3 or 4 bytes, that the encoder's stream is rewritten to.
class RewrittenStartCodes : public ::testing::TestWithParam<int> {};

TEST_P(RewrittenStartCodes, GiveTheSameAccessUnits)
{
    // Two slices per frame put start codes inside an access unit as well as between units.
    const std::filesystem::path path = H264Stream(Video(320, 240, 30, "yuv420p", "slices=2"));
    const Bytes stream = WithStartCodes(ReadFileBytes(path), GetParam());
    MemoryByteSource source(stream);
    const AccessUnitRun read = ReadVideo(source);
    ASSERT_EQ(read.last, ReadStatus::End) << read.error;
    // Probing the original file is enough, since new start codes do not change the number of
    // frames.
    EXPECT_EQ(static_cast<int64_t>(read.units.size()), Probe(path).streams.at(0).readFrames);
    ExpectSameAccessUnits(read, stream);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RewrittenStartCodes, ::testing::Values(3, 4));

TEST(EncodedH264, WithBFramesGivesEveryPictureWithItsFirstSlice)
{
    H264Options options = Video(320, 240, 30);
    options.bFrames = 2;
    const std::filesystem::path path = H264Stream(options);
    InputFile file;
    std::string problem;
    ASSERT_TRUE(file.Open(path.string(), problem)) << problem;
    // Drives the reader directly, because the slice and sequence details are checked on each
    // access unit as it is read.
    AnnexBReader reader(file, "video.h264");
    VideoAccessUnit unit;
    int64_t pictures = 0;
    int bSlices = 0;
    while (reader.ReadAccessUnit(unit) == ReadStatus::Ready) {
        // Must hold before the slice type is read through the optional below.
        ASSERT_TRUE(H264Of(unit).firstSlice.has_value()) << "picture " << pictures;
        ASSERT_NE(H264Of(unit).sequence, nullptr);
        bSlices += H264Of(unit).firstSlice->sliceType == SliceType::B ? 1 : 0;
        ++pictures;
    }
    // The loop ends on anything but Ready, so an empty error text is what tells the end of the
    // stream from a failure.
    EXPECT_EQ(reader.Error(), "");
    EXPECT_EQ(pictures, Probe(path).streams.at(0).readFrames);
    // Without this the test would also pass on a stream in which the encoder had chosen no B
    // slices.
    EXPECT_GT(bSlices, 0);
}

class EncodedAdts : public ::testing::TestWithParam<AacOptions> {};

TEST_P(EncodedAdts, StripsEveryHeaderAndGivesTheConfiguration)
{
    const std::filesystem::path path = AdtsStream(GetParam());
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    const Bytes stream = ReadFileBytes(path);
    const AdtsFrames expected = SplitAdts(stream);

    InputFile file;
    std::string problem;
    ASSERT_TRUE(file.Open(path.string(), problem)) << problem;
    // As with video, two references are used: ffprobe for the count, sample rate and channels, and
    // SplitAdts for the configuration bytes and the frame contents.
    const AdtsFrameRun read = ReadAdtsFrames(file, kAdtsWindowLimits, "audio.aac");
    ASSERT_EQ(read.last, ReadStatus::End) << read.error;
    EXPECT_EQ(static_cast<int64_t>(read.frames.size()), probed.streams[0].readFrames);
    EXPECT_EQ(static_cast<int>(read.configuration.sampleRate), probed.streams[0].sampleRate);
    EXPECT_EQ(static_cast<int>(read.configuration.channels), probed.streams[0].channels);
    EXPECT_EQ(read.configuration.audioSpecificConfig, expected.audioSpecificConfig);
    // Stops before the loop would index past the shorter list.
    ASSERT_EQ(read.frames.size(), expected.frames.size());
    for (size_t i = 0; i < expected.frames.size(); ++i) {
        ASSERT_EQ(read.frames[i], Bytes(expected.frames[i].begin(), expected.frames[i].end())) << "frame " << i;
    }
}

// No name function is given, so GoogleTest numbers these cases 0 to 3 in the order listed.
INSTANTIATE_TEST_SUITE_P(RatesAndLayouts, EncodedAdts,
                         ::testing::Values(AacOptions{44100, 1, 2000}, AacOptions{44100, 2, 2000},
                                           AacOptions{48000, 1, 2000}, AacOptions{48000, 2, 2000}));

} // namespace
} // namespace orvelle::test

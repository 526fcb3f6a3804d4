// The inputs as the streaming threads see them: units in order, timed from
// their index, with the media type their first unit gives.
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/video_input.h"

#include "tests/mp4mux/stream_fixtures.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvelle::test {
namespace {

std::vector<StreamUnit> AllUnits(ElementaryStream& stream, std::vector<Bytes>& bytes)
{
    std::vector<StreamUnit> units;
    StreamUnit unit;
    while (stream.NextUnit(unit) == ReadStatus::Ready) {
        bytes.emplace_back(unit.bytes.begin(), unit.bytes.end());
        units.push_back(unit);
    }
    return units;
}

TEST(VideoInput, HandsOutTheFirstUnitAgainAndTimesEveryUnitFromItsIndex)
{
    const Bytes stream = TinyH264Stream("IPPIP");
    MemoryByteSource source(stream, 7);
    const FrameRate rate{30000, 1001};
    VideoInput video(source, "v.h264", stream.size(), rate, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    EXPECT_EQ(video.Sequence().width, 16u);
    EXPECT_EQ(video.MediaType().subtype, MEDIASUBTYPE_H264);
    // A 16x16 picture without compression, and its headers.
    EXPECT_GE(video.ExpectedLargestUnit(), 384u);

    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> units = AllUnits(video, bytes);
    ASSERT_EQ(units.size(), 5u);
    // Together the access units are the whole stream, the parameter sets in the first.
    size_t total = 0;
    for (const Bytes& unit : bytes) {
        total += unit.size();
    }
    EXPECT_EQ(total, stream.size());
    EXPECT_GT(bytes[0].size(), bytes[1].size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].start, FrameStartTime(rate, i)) << i;
        EXPECT_EQ(units[i].stop, FrameStartTime(rate, i + 1)) << i;
        EXPECT_EQ(units[i].sync, i == 0 || i == 3) << i;
    }
    EXPECT_EQ(video.UnitCount(), 5u);
    EXPECT_EQ(video.Duration(), units.back().stop);
    EXPECT_EQ(video.BytesRead(), stream.size());
    EXPECT_EQ(video.TotalBytes(), stream.size());
}

TEST(AudioInput, TimesFramesOf1024SamplesAtTheStreamsRate)
{
    const Bytes stream = TinyAdtsStream(50, 4, 1); // 44.1 kHz, mono
    MemoryByteSource source(stream);
    AudioInput audio(source, "a.aac", stream.size(), 0);
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    EXPECT_EQ(audio.Configuration().sampleRate, 44100u);
    EXPECT_EQ(audio.MediaType().subtype, MEDIASUBTYPE_RAW_AAC1);

    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> units = AllUnits(audio, bytes);
    ASSERT_EQ(units.size(), 50u);
    EXPECT_EQ(bytes[0].size(), 100u); // the header stripped
    EXPECT_EQ(bytes[49].size(), 149u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_TRUE(units[i].sync);
        ASSERT_EQ(units[i].stop, i + 1 < units.size() ? units[i + 1].start : audio.Duration());
    }
    // 49 frames of 1024 samples at 44.1 kHz, in 100 ns units, rounded.
    EXPECT_EQ(units[49].start, 11377778);
    EXPECT_EQ(audio.Duration(), 11609977);
}

// The stream that starts later is stamped from its delay on, as a capture
// graph stamps it; nothing else about its times changes.
TEST(FramedInputs, AStartTimeMovesEveryUnitAndTheEnd)
{
    constexpr REFERENCE_TIME delay = 2'500'000;
    const Bytes audioStream = TinyAdtsStream(50, 4, 1);
    MemoryByteSource audioSource(audioStream);
    AudioInput audio(audioSource, "a.aac", audioStream.size(), delay);
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> frames = AllUnits(audio, bytes);
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_EQ(frames[0].start, delay);
    EXPECT_EQ(frames[49].start, delay + 11377778);
    EXPECT_EQ(audio.Duration(), delay + 11609977);

    const Bytes videoStream = TinyH264Stream("IPP");
    MemoryByteSource videoSource(videoStream);
    VideoInput video(videoSource, "v.h264", videoStream.size(), std::nullopt, delay);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    EXPECT_EQ(video.ChosenFrameRate().source, FrameRateSource::Assumed) << "the tiny SPS has no VUI timing";
    const std::vector<StreamUnit> pictures = AllUnits(video, bytes);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].start, delay);
    EXPECT_EQ(pictures[2].stop, delay + FrameStartTime(FrameRate{30, 1}, 3));
    EXPECT_EQ(video.Duration(), pictures[2].stop);
}

struct Unusable {
    const char* name;
    Bytes bytes;
    const char* error;
};

void PrintTo(const Unusable& row, std::ostream* out)
{
    *out << row.name;
}

class UnusableVideo : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableVideo, FailsToOpenSayingWhy)
{
    MemoryByteSource source(GetParam().bytes);
    VideoInput video(source, "v.h264", GetParam().bytes.size(), std::nullopt, 0);
    EXPECT_EQ(video.Open(), E_FAIL);
    EXPECT_EQ(video.Error().rfind(GetParam().error, 0), 0u) << video.Error();
    StreamUnit unit;
    EXPECT_EQ(video.NextUnit(unit), ReadStatus::Failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableVideo,
                         ::testing::Values(Unusable{"Empty", {}, "v.h264: the file is empty"},
                                           Unusable{"NotAnnexB", Bytes(64, 0x47),
                                                    "v.h264: not an H.264 Annex B stream"},
                                           Unusable{"BFirst", TinyH264Stream("B"), "v.h264: B-slice at byte"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioInput, FailsToOpenAnEmptyStream)
{
    MemoryByteSource source({});
    AudioInput audio(source, "a.aac", 0, 0);
    EXPECT_EQ(audio.Open(), E_FAIL);
    EXPECT_EQ(audio.Error(), "a.aac: the file is empty");
}

} // namespace
} // namespace orvelle::test

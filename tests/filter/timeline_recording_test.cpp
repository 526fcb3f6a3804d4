// The timeline of recordings through the filter: the sample times the pins
// are given become the file's decode times, durations, composition offsets
// and edits, as the file's own boxes and readers nobody here wrote see them.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvelle::test {
namespace {

// Access unit `index` of a small stream: parameter sets and an IDR slice
// first, then slices whose second byte tells them apart.
Bytes AccessUnitSample(int index)
{
    const BYTE tag = static_cast<BYTE>(index);
    if (index == 0) {
        return AnnexB({SpsUnit(), PpsUnit(), {0x65, tag, 0x84, 0x21}});
    }
    return AnnexB({{0x41, tag, 0x02, 0x2F}});
}

// The time-to-sample runs of a track: (sample count, duration) pairs.
using TimeRuns = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TimeRuns TimeToSampleRuns(const Box& trak)
{
    FieldReader stts(FindBox(trak, "mdia/minf/stbl/stts"));
    stts.U32(); // version and flags
    TimeRuns runs(stts.U32());
    for (auto& [count, duration] : runs) {
        count = stts.U32();
        duration = stts.U32();
    }
    return runs;
}

struct RateCase {
    std::string name;
    std::int64_t numerator; // frames per second, as a fraction
    std::int64_t denominator;
    std::uint32_t ticksPerFrame;
};

class SteadyRateRecording : public MuxFilterTest, public testing::WithParamInterface<RateCase> {};

// The times an encoder stamps: frame k starts at k / rate, to the nearest
// 100 ns unit, and ends where the next one starts.
TEST_P(SteadyRateRecording, GivesEveryFrameTheSameDurationInOneTimeToSampleRun)
{
    const RateCase& rate = GetParam();
    const auto startOf = [&](int frame) {
        const std::int64_t numerator = frame * UnitsPerSecond * rate.denominator;
        return (2 * numerator + rate.numerator) / (2 * rate.numerator);
    };
    constexpr int Frames = 200;
    Connect(video, 0, H264Type(startOf(1)));
    const std::filesystem::path path = NameOutput(rate.name + ".mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    for (int frame = 0; frame < Frames; ++frame) {
        ASSERT_EQ(video.Deliver(AccessUnitSample(frame), startOf(frame), startOf(frame + 1)), S_OK);
    }
    ASSERT_EQ(filter->Stop(), S_OK);

    const LoadedBox moov(path, "moov");
    EXPECT_EQ(TimeToSampleRuns(FindBox(*moov, "trak")), (TimeRuns{{Frames, rate.ticksPerFrame}}));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SteadyRateRecording,
                         testing::Values(RateCase{"Fps24", 24, 1, 3750}, RateCase{"Fps30", 30, 1, 3000},
                                         RateCase{"Fps60", 60, 1, 1500},
                                         RateCase{"Fps30000Over1001", 30000, 1001, 3003}),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// The worker is held at its first tick, so the final call of the Stop writes
// everything: the audio that came first waits for the video track, and the
// pictures wait for their decode times.
class TimelineRecording : public MuxFilterTest {};

TEST_F(TimelineRecording, VideoIsTrackOneWhenTheAudioComesFirst)
{
    Connect(audio, 0, AacType());
    Connect(video, 1, H264Type());
    const std::filesystem::path path = NameOutput("audio-first.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    constexpr REFERENCE_TIME AudioFrame = 1024 * UnitsPerSecond / 48000;
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_EQ(audio.Deliver(Bytes{0x21, static_cast<BYTE>(frame)}, frame * AudioFrame, (frame + 1) * AudioFrame),
                  S_OK);
    }
    constexpr REFERENCE_TIME Frame = UnitsPerSecond / 25;
    for (int picture = 0; picture < 10; ++picture) {
        ASSERT_EQ(video.Deliver(AccessUnitSample(picture), picture * Frame, (picture + 1) * Frame), S_OK);
    }
    ASSERT_EQ(filter->Stop(), S_OK);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].trackId, 1u);
    EXPECT_EQ(tracks[0].handler, "vide");
    EXPECT_EQ(tracks[0].samples.size(), 10u);
    EXPECT_EQ(tracks[1].handler, "soun");
    EXPECT_EQ(tracks[1].samples.size(), 20u);
}

TEST_F(TimelineRecording, StopWritesEveryPictureHeldForItsDecodeTime)
{
    Connect(video, 0, H264Type());
    const std::filesystem::path path = NameOutput("held-pictures.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    // B-frames in decode order, and no end of stream before the Stop.
    const std::vector<int> presentations = {0, 3, 1, 2, 6, 4, 5};
    constexpr REFERENCE_TIME Frame = UnitsPerSecond / 25;
    for (std::size_t index = 0; index < presentations.size(); ++index) {
        const REFERENCE_TIME start = presentations[index] * Frame;
        ASSERT_EQ(video.Deliver(AccessUnitSample(static_cast<int>(index)), start, start + Frame), S_OK);
    }
    ASSERT_EQ(filter->Stop(), S_OK);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 1u);
    const TrackIndex& track = tracks[0];
    ASSERT_EQ(track.samples.size(), presentations.size());
    ASSERT_EQ(track.edits.size(), 1u);
    std::int64_t decode = 0;
    for (std::size_t index = 0; index < presentations.size(); ++index) {
        const IndexedSample& sample = track.samples[index];
        EXPECT_EQ(decode + sample.renderingOffset - track.edits[0].mediaTime, presentations[index] * 3600)
            << "picture " << index;
        decode += sample.duration;
    }
    EXPECT_EQ(track.edits[0].segmentDuration, 7u * 3600);
}

} // namespace
} // namespace orvelle::test

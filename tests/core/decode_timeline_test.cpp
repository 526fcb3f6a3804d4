#include "core/decode_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

using orvelle::DecodeTimeline;
using orvelle::MuxEntry;

// Times in frames of 3600 ticks (25 per second), 400000 units each.
constexpr std::int64_t Frame = 3600;
constexpr REFERENCE_TIME FrameUnits = 400000;

MuxEntry Picture(std::int64_t presentationFrame, std::uint32_t ownFrames = 1)
{
    MuxEntry picture{.data = orvelle::AllocateEntryData(1), .size = 1};
    picture.start = presentationFrame * FrameUnits;
    picture.duration = static_cast<std::uint32_t>(ownFrames * Frame);
    return picture;
}

// What the timeline gave one picture, in ticks.
struct Given {
    std::int64_t decode;
    std::int64_t duration;
    std::int64_t offset;
    bool operator==(const Given&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Given& given)
{
    return out << "{decode " << given.decode << ", duration " << given.duration << ", offset " << given.offset << "}";
}

// The same, given in frames.
std::vector<Given> Ticks(std::vector<Given> frames)
{
    for (Given& picture : frames) {
        picture = {picture.decode * Frame, picture.duration * Frame, picture.offset * Frame};
    }
    return frames;
}

void TakeReady(DecodeTimeline& timeline, std::vector<Given>& given)
{
    while (timeline.HasReady()) {
        const MuxEntry picture = timeline.TakeReady();
        given.push_back({picture.decodeTime, picture.duration, picture.compositionOffset});
    }
}

struct TimelineCase {
    std::string name;
    std::uint32_t reorderLimit;
    std::vector<std::int64_t> presentations; // in decode order
    std::vector<Given> given;                // empty: only what every stream gets is checked
};

std::vector<std::int64_t> Frames(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> frames;
    for (std::int64_t frame = first; frame <= last; ++frame) {
        frames.push_back(frame);
    }
    return frames;
}

std::vector<std::int64_t> operator+(std::vector<std::int64_t> front, const std::vector<std::int64_t>& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Twenty pictures in presentation order (no reordering allowed), then the
// encoder restarts with a pyramid of three B-frames, which reorders two.
const std::vector<std::int64_t> RestartWithBFrames =
    Frames(0, 19) + std::vector<std::int64_t>{20, 24, 22, 21, 23, 28, 26, 25, 27};
// Twenty pictures in presentation order, then one B-frame at a time.
const std::vector<std::int64_t> LateBFrames = Frames(0, 19) + std::vector<std::int64_t>{21, 20, 23, 22, 25, 24};

class DecodeTimes : public testing::TestWithParam<TimelineCase> {};

// Whatever the stream: decode times that strictly increase and add up,
// offsets never negative, and each picture presented at its own time.
TEST_P(DecodeTimes, AreThePresentationTimesSortedAndShiftedBackByTheDelay)
{
    const TimelineCase& c = GetParam();
    DecodeTimeline timeline;
    timeline.Reset(c.reorderLimit);
    std::vector<Given> given;
    for (const std::int64_t presentation : c.presentations) {
        timeline.Add(Picture(presentation));
        EXPECT_LE(timeline.HeldCount(), DecodeTimeline::Capacity);
        TakeReady(timeline, given);
    }
    timeline.Flush();
    TakeReady(timeline, given);
    EXPECT_EQ(timeline.HeldCount(), 0u);
    ASSERT_EQ(given.size(), c.presentations.size());
    if (!c.given.empty()) {
        EXPECT_EQ(given, c.given);
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_GT(given[i].duration, 0) << "picture " << i;
        EXPECT_GE(given[i].offset, 0) << "picture " << i;
        EXPECT_EQ(given[i].decode + given[i].offset, c.presentations[i] * Frame)
            << "presented at its time, picture " << i;
        if (i > 0) {
            EXPECT_EQ(given[i].decode, given[i - 1].decode + given[i - 1].duration) << "picture " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeTimes,
    testing::Values(
        // Times that never go back keep their times and offsets of 0.
        TimelineCase{
            "InPresentationOrder", 2, {0, 1, 2, 3, 4}, Ticks({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}})},
        TimelineCase{"NoReorderAllowed", 0, {0, 1, 2}, Ticks({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}})},
        // I0 P2 B1 P4 B3: one picture held back, decoded one frame early.
        TimelineCase{"OneBFrame", 1, {0, 2, 1, 4, 3}, Ticks({{-1, 1, 1}, {0, 1, 2}, {1, 1, 0}, {2, 1, 2}, {3, 1, 0}})},
        // The pyramid of three B-frames: two pictures held back.
        TimelineCase{
            "Pyramid",
            2,
            {0, 4, 2, 1, 3, 8, 6, 5, 7},
            Ticks(
                {{-2, 1, 2}, {-1, 1, 5}, {0, 1, 2}, {1, 1, 0}, {2, 1, 1}, {3, 1, 5}, {4, 1, 2}, {5, 1, 0}, {6, 1, 1}})},
        // The stream ends before its window has filled.
        TimelineCase{"EndsBeforeTheWindowFills", 2, {0, 2, 1}, Ticks({{-2, 1, 2}, {-1, 1, 3}, {0, 1, 1}})},
        // A gap in the times: the step before the first picture is the
        // smallest distance between pictures.
        TimelineCase{"GapInTheTimes", 1, {0, 3, 1, 4}, Ticks({{-1, 1, 1}, {0, 1, 3}, {1, 2, 0}, {3, 1, 1}})},
        // Reordering among the first pictures that goes deeper than the SPS
        // says: the delay is the depth seen.
        TimelineCase{
            "BeyondItsLimit", 1, {0, 4, 2, 1, 3}, Ticks({{-2, 1, 2}, {-1, 1, 5}, {0, 1, 2}, {1, 1, 0}, {2, 1, 1}})},
        // Reordering that begins after the first pictures: the decode times
        // fall back by half a frame twice, ahead of the first B-frame.
        TimelineCase{"LateBFrames", 0, LateBFrames, {}},
        // An encoder restarted with B-frames that reorder deeper than the
        // first SPS allows: three decode times share two frames' room.
        TimelineCase{"RestartWithBFrames", 0, RestartWithBFrames, {}}),
    [](const testing::TestParamInfo<TimelineCase>& info) { return info.param.name; });

// Where the decode times fall back: the only durations shorter than a frame
// are the steps that share out one frame among one picture more than the
// delay grows by, ahead of the first picture that needs them; and the last
// picture lasts until the last one presented ends, so that the media is as
// long as its presentation.
TEST(DecodeTimeline, FallsBackEvenlyAheadOfDeeperReordering)
{
    for (const auto& [stream, growths] :
         {std::pair{&RestartWithBFrames, std::int64_t{2}}, std::pair{&LateBFrames, std::int64_t{1}}}) {
        DecodeTimeline timeline;
        timeline.Reset(0);
        std::vector<Given> given;
        for (const std::int64_t presentation : *stream) {
            timeline.Add(Picture(presentation));
            TakeReady(timeline, given);
        }
        timeline.Flush();
        TakeReady(timeline, given);
        ASSERT_EQ(given.size(), stream->size());
        std::vector<std::int64_t> shortened;
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (given[i].duration < Frame) {
                shortened.push_back(given[i].duration);
            }
        }
        EXPECT_EQ(shortened.size(), static_cast<std::size_t>(growths + 1));
        EXPECT_EQ(std::accumulate(shortened.begin(), shortened.end(), std::int64_t{0}), Frame);
        EXPECT_EQ(given.back().duration, (growths + 1) * Frame);
        EXPECT_EQ(given.back().decode + given.back().duration, static_cast<std::int64_t>(stream->size()) * Frame);
    }
}

// A repeated time cannot be presented twice: the second picture comes a
// tick later, and no duration is 0.
TEST(DecodeTimeline, ARepeatedTimeGivesATickNotADurationOfZero)
{
    DecodeTimeline timeline;
    timeline.Reset(1);
    std::vector<Given> given;
    for (const std::int64_t presentation : {0, 1, 1, 2}) {
        timeline.Add(Picture(presentation));
    }
    timeline.Flush();
    TakeReady(timeline, given);
    EXPECT_EQ(given,
              (std::vector<Given>{{0, Frame, 0}, {Frame, 1, 0}, {Frame + 1, Frame - 1, 0}, {2 * Frame, Frame, 0}}));
}

TEST(DecodeTimeline, LastPictureKeepsItsOwnLengthOrTheOneBeforeIt)
{
    DecodeTimeline timeline;
    timeline.Reset(0);
    std::vector<Given> given;
    timeline.Add(Picture(0));
    timeline.Add(Picture(1));
    timeline.Add(Picture(2, 3));
    timeline.Flush();
    TakeReady(timeline, given);
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(given[2].duration, 3 * Frame);

    timeline.Reset(0);
    given.clear();
    timeline.Add(Picture(0, 2));
    timeline.Add(Picture(2, 0));
    timeline.Flush();
    TakeReady(timeline, given);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1].duration, 2 * Frame) << "none of its own";
}

TEST(DecodeTimeline, PicturesAfterAFlushFollowWithoutGoingBack)
{
    DecodeTimeline timeline;
    timeline.Reset(1);
    std::vector<Given> given;
    for (const std::int64_t presentation : {0, 2, 1}) {
        timeline.Add(Picture(presentation));
    }
    timeline.Flush();
    for (const std::int64_t presentation : {3, 5, 4}) {
        timeline.Add(Picture(presentation));
    }
    timeline.Flush();
    TakeReady(timeline, given);
    ASSERT_EQ(given.size(), 6u);
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_GT(given[i].duration, 0) << i;
        if (i > 0) {
            EXPECT_EQ(given[i].decode, given[i - 1].decode + given[i - 1].duration) << "decode times add up, " << i;
        }
    }
    EXPECT_EQ(given[3].decode + given[3].offset, 3 * Frame);
    EXPECT_EQ(given[5].decode + given[5].offset, 4 * Frame);
}

TEST(DecodeTimeline, ResetDropsEveryPictureHeld)
{
    DecodeTimeline timeline;
    timeline.Reset(16);
    for (int picture = 0; picture < 10; ++picture) {
        timeline.Add(Picture(picture));
    }
    EXPECT_EQ(timeline.HeldCount(), 10u) << "the first decode time waits for 17 pictures";
    timeline.Reset(16);
    EXPECT_EQ(timeline.HeldCount(), 0u);
    timeline.Flush();
    EXPECT_FALSE(timeline.HasReady());
}

} // namespace

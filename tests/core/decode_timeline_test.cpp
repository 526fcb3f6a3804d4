#include "core/decode_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// What the timeline gave one picture, in frames.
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

void TakeReady(DecodeTimeline& timeline, std::vector<Given>& given)
{
    while (timeline.HasReady()) {
        const MuxEntry picture = timeline.TakeReady();
        given.push_back({picture.decodeTime / Frame, picture.duration / Frame, picture.compositionOffset / Frame});
    }
}

struct TimelineCase {
    std::string name;
    std::uint32_t reorderLimit;
    std::vector<std::int64_t> presentations; // in decode order
    std::vector<Given> given;
};

class DecodeTimes : public testing::TestWithParam<TimelineCase> {};

TEST_P(DecodeTimes, AreThePresentationTimesSortedAndShiftedBackByTheDelay)
{
    const TimelineCase& c = GetParam();
    DecodeTimeline timeline;
    timeline.Reset(c.reorderLimit);
    std::vector<Given> given;
    for (const std::int64_t presentation : c.presentations) {
        timeline.Add(Picture(presentation));
        EXPECT_LE(timeline.HeldCount(), c.reorderLimit + 2u) << "the window stays within the stream's limit";
        TakeReady(timeline, given);
    }
    timeline.Flush();
    TakeReady(timeline, given);
    EXPECT_EQ(timeline.HeldCount(), 0u);
    EXPECT_EQ(given, c.given);
    for (std::size_t i = 0; i < given.size() && i < c.presentations.size(); ++i) {
        EXPECT_EQ(given[i].decode + given[i].offset, c.presentations[i]) << "presented at its own time, picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeTimes,
    testing::Values(
        // Times that never go back keep their times and offsets of 0.
        TimelineCase{
            "InPresentationOrder", 2, {0, 1, 2, 3, 4}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}},
        TimelineCase{"NoReorderAllowed", 0, {0, 1, 2}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}},
        // I0 P2 B1 P4 B3: one picture held back, decoded one frame early.
        TimelineCase{"OneBFrame", 1, {0, 2, 1, 4, 3}, {{-1, 1, 1}, {0, 1, 2}, {1, 1, 0}, {2, 1, 2}, {3, 1, 0}}},
        // The pyramid of three B-frames: two pictures held back.
        TimelineCase{
            "Pyramid",
            2,
            {0, 4, 2, 1, 3, 8, 6, 5, 7},
            {{-2, 1, 2}, {-1, 1, 5}, {0, 1, 2}, {1, 1, 0}, {2, 1, 1}, {3, 1, 5}, {4, 1, 2}, {5, 1, 0}, {6, 1, 1}}},
        // The stream ends before its window has filled.
        TimelineCase{"EndsBeforeTheWindowFills", 2, {0, 2, 1}, {{-2, 1, 2}, {-1, 1, 3}, {0, 1, 1}}},
        // A gap in the times: the step before the first picture is the
        // smallest distance between pictures.
        TimelineCase{"GapInTheTimes", 1, {0, 3, 1, 4}, {{-1, 1, 1}, {0, 1, 3}, {1, 2, 0}, {3, 1, 1}}},
        // A repeated time gives a duration of 0, never a negative one.
        TimelineCase{"RepeatedTime", 1, {0, 1, 1, 2}, {{0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}},
        // Reordering that begins after the first pictures: every picture
        // still presents at its time, one of them decoded after it.
        TimelineCase{
            "LateReorder", 2, {0, 1, 2, 3, 5, 4}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 1}, {5, 1, -1}}},
        // A stream that reorders more than its limit says: decode times
        // never go back, every picture presents at its time.
        TimelineCase{"BeyondItsLimit", 1, {0, 4, 2, 1, 3}, {{-2, 2, 2}, {0, 2, 4}, {2, 0, 0}, {2, 1, -1}, {3, 1, 0}}}),
    [](const testing::TestParamInfo<TimelineCase>& info) { return info.param.name; });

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
    EXPECT_EQ(given[2].duration, 3);

    timeline.Reset(0);
    given.clear();
    timeline.Add(Picture(0, 2));
    timeline.Add(Picture(2, 0));
    timeline.Flush();
    TakeReady(timeline, given);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1].duration, 2) << "none of its own";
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
        EXPECT_GE(given[i].duration, 0) << i;
        if (i > 0) {
            EXPECT_EQ(given[i].decode, given[i - 1].decode + given[i - 1].duration) << "decode times add up, " << i;
        }
    }
    EXPECT_EQ(given[3].decode + given[3].offset, 3);
    EXPECT_EQ(given[5].decode + given[5].offset, 4);
}

TEST(DecodeTimeline, ResetDropsEveryPictureHeld)
{
    DecodeTimeline timeline;
    timeline.Reset(16);
    for (int picture = 0; picture < 10; ++picture) {
        timeline.Add(Picture(picture));
    }
    EXPECT_EQ(timeline.HeldCount(), 10u) << "the first decode time waits for 18 pictures";
    timeline.Reset(16);
    EXPECT_EQ(timeline.HeldCount(), 0u);
    timeline.Flush();
    EXPECT_FALSE(timeline.HasReady());
}

} // namespace

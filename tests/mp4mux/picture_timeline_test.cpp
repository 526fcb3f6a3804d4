#include "tools/mp4mux/picture_timeline.h"

#include "tests/core/h264/bitstream_builder.h"
#include "tests/core/h264/slice_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// ---- The presentation order of picture order counts ----

struct Counted {
    std::int64_t count;
    bool beginsPeriod = false;
};

struct OrderCase {
    const char* name;
    std::uint32_t reorderLimit;
    std::vector<Counted> pictures; // in decoding order
    std::vector<std::uint64_t> places;
    // How many pictures behind the newest the places may come at most.
    std::size_t mostHeldAfterAdd;
};

class PresentationOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PresentationOrders, PlaceEachPictureByItsCountWithinItsPeriod)
{
    const OrderCase& c = GetParam();
    PresentationOrder order;
    order.SetReorderLimit(c.reorderLimit);
    std::vector<std::uint64_t> places;
    for (const Counted& picture : c.pictures) {
        ASSERT_EQ(order.Add(picture.count, picture.beginsPeriod), PresentationOrder::Added::Held);
        while (order.HasPlaced()) {
            places.push_back(order.TakePlaced());
        }
        EXPECT_LE(order.HeldCount(), c.mostHeldAfterAdd) << "after the picture of count " << picture.count;
    }
    order.Flush();
    while (order.HasPlaced()) {
        places.push_back(order.TakePlaced());
    }
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(order.HeldCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentationOrders,
    ::testing::Values(
        // A stream that does not reorder is placed picture by picture.
        OrderCase{"InOrderWithoutReordering", 0, {{0, true}, {2}, {4}, {6}}, {0, 1, 2, 3}, 0},
        // I P B b b with a pyramid of three B-frames, decoded I0 P8 B4 b2 b6.
        OrderCase{"PyramidOfThreeBFrames",
                  2,
                  {{0, true}, {8}, {4}, {2}, {6}, {16}, {12}, {10}, {14}},
                  {0, 4, 2, 1, 3, 8, 6, 5, 7},
                  5},
        // Every picture of a period is presented before the next period.
        OrderCase{"PeriodsOneAfterAnother", 1, {{0, true}, {4}, {2}, {0, true}, {4}, {2}}, {0, 2, 1, 3, 5, 4}, 2},
        // A stream that starts at a picture other than an IDR picture, with
        // pictures decoded after it presented before it.
        OrderCase{"LeadingPictures", 2, {{10}, {6}, {8}, {14}, {12}}, {2, 0, 1, 4, 3}, 4},
        // A limit larger than the stream reorders changes only how long
        // pictures wait.
        OrderCase{"LimitAboveWhatTheStreamReorders", 16, {{0, true}, {4}, {2}, {8}, {6}}, {0, 2, 1, 4, 3}, 5},
        // Equal counts keep their decoding order.
        OrderCase{"EqualCounts", 1, {{0, true}, {2}, {2}, {4}}, {0, 1, 2, 3}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresentationOrderRefusal, APictureBelowOneAlreadyPlacedReordersTooFar)
{
    PresentationOrder order;
    order.SetReorderLimit(0);
    ASSERT_EQ(order.Add(0, true), PresentationOrder::Added::Held);
    ASSERT_EQ(order.Add(4, false), PresentationOrder::Added::Held);
    EXPECT_EQ(order.Add(2, false), PresentationOrder::Added::ReorderedTooFar);
    // In a new period the counts begin again.
    EXPECT_EQ(order.Add(2, true), PresentationOrder::Added::Held);
}

TEST(PresentationOrderRefusal, APictureThatWaitsBehindTooManyIsRefusedNotLost)
{
    PresentationOrder order;
    order.SetReorderLimit(16);
    ASSERT_EQ(order.Add(1000, true), PresentationOrder::Added::Held);
    for (std::int64_t count = 1; count < static_cast<std::int64_t>(PresentationOrder::MostHeld); ++count) {
        ASSERT_EQ(order.Add(count, false), PresentationOrder::Added::Held) << count;
    }
    EXPECT_FALSE(order.HasPlaced()) << "the oldest, presented last, holds every later picture back";
    EXPECT_EQ(order.Add(2000, false), PresentationOrder::Added::HeldTooMany);
    EXPECT_EQ(order.Add(0, true), PresentationOrder::Added::HeldTooMany);
    EXPECT_EQ(order.HeldCount(), PresentationOrder::MostHeld);
}

// ---- Access units from their slice headers ----

VuiFields Reordering(std::uint32_t frames)
{
    return {.restriction = H264BitstreamRestriction{frames, 4}};
}

using Step = PictureTimeline::Step;

struct TimelineRun {
    std::vector<Step> steps;
    std::vector<std::uint64_t> places;
    std::string problem;
};

void TakePlaces(PictureTimeline& timeline, TimelineRun& run)
{
    while (timeline.HasPlaced()) {
        run.places.push_back(timeline.TakePlaced());
    }
}

TimelineRun RunTimeline(const SliceSource& source, const std::vector<SliceFields>& units, bool cutAtTheEnd = false)
{
    PictureTimeline timeline;
    TimelineRun run;
    for (const SliceFields& unit : units) {
        run.steps.push_back(timeline.Add(source.Parse(unit), source.Sequence()));
        if (run.steps.back() == Step::Refused) {
            run.problem = timeline.Problem();
            return run;
        }
        TakePlaces(timeline, run);
    }
    if (cutAtTheEnd) {
        run.steps.push_back(timeline.AddCut());
        TakePlaces(timeline, run);
    }
    if (!timeline.Finish()) {
        run.problem = timeline.Problem();
    }
    TakePlaces(timeline, run);
    return run;
}

struct TimelineCase {
    const char* name;
    SpsFields sps;
    PpsFields pps;
    std::vector<SliceFields> units;
    std::vector<std::uint64_t> places; // per picture, in decoding order
};

class PictureTimelines : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(PictureTimelines, PlaceEveryPictureAsItIsPresented)
{
    const TimelineCase& c = GetParam();
    const TimelineRun run = RunTimeline(SliceSource(c.sps, c.pps), c.units);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.places, c.places);
    EXPECT_EQ(run.steps, std::vector<Step>(c.units.size(), Step::NewPicture));
}

SpsFields LsbType(VuiFields vui, std::uint32_t log2MaxPocLsbMinus4 = 2)
{
    return {.profile = 77, .pocType = 0, .log2MaxPocLsb = log2MaxPocLsbMinus4, .vui = vui};
}

INSTANTIATE_TEST_SUITE_P(
    PictureOrderCountTypes, PictureTimelines,
    ::testing::Values(
        // I P B b b, the B-frame in the middle a reference: a pyramid.
        TimelineCase{"LsbWithAPyramid",
                     LsbType(Reordering(2)),
                     {},
                     {Idr(), Reference(1, 8), Reference(2, 4), NonReference(3, 2), NonReference(3, 6), Reference(3, 16),
                      Reference(4, 12), NonReference(5, 10), NonReference(5, 14)},
                     {0, 4, 2, 1, 3, 8, 6, 5, 7}},
        // I P B B across the wrap of a 16-value lsb.
        TimelineCase{"LsbAcrossItsWrap",
                     LsbType(Reordering(2), 0),
                     {},
                     {Idr(), Reference(1, 6), NonReference(2, 2), NonReference(2, 4), Reference(2, 12),
                      NonReference(3, 8), NonReference(3, 10), Reference(3, 2), NonReference(4, 14), NonReference(4, 0),
                      Reference(4, 8), NonReference(5, 4), NonReference(5, 6)},
                     {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11}},
        // Without the VUI's limit, the pictures wait as long as any stream
        // may reorder, and are placed the same.
        TimelineCase{"LsbWithoutTheLimitInTheStream",
                     {.profile = 77, .pocType = 0, .log2MaxPocLsb = 2},
                     {},
                     {Idr(), Reference(1, 8), Reference(2, 4), NonReference(3, 2), NonReference(3, 6)},
                     {0, 4, 2, 1, 3}},
        TimelineCase{"LsbWithAnIdrInTheMiddle",
                     LsbType(Reordering(1)),
                     {},
                     {Idr(), Reference(1, 8), NonReference(2, 4), Idr(), Reference(1, 4), NonReference(2, 2)},
                     {0, 2, 1, 3, 5, 4}},
        // A reset begins a period, and the B-frame after the resetting
        // picture, with a count below it, is presented before it.
        TimelineCase{"LsbWithAMemoryResetInTheMiddle",
                     LsbType(Reordering(1)),
                     {},
                     {Idr(), Reference(1, 8), NonReference(2, 4), Resetting(Reference(2, 16)), NonReference(1, 62)},
                     {0, 2, 1, 4, 3}},
        // offset_for_ref_frame 4 and offset_for_non_ref_pic -2: each
        // non-reference picture is presented before the reference one
        // decoded before it.
        TimelineCase{"ExpectedDeltaCycle",
                     {.pocType = 1, .offsetForNonRefPic = -2, .pocCycle = {4}, .vui = Reordering(1)},
                     {},
                     {Idr(), Reference(1), NonReference(2), Reference(2), NonReference(3)},
                     {0, 2, 1, 4, 3}},
        // Frames left out and a reset: presented in decoding order.
        TimelineCase{"FrameNumWithGapsAndAReset",
                     {.pocType = 2, .gaps = true, .vui = Reordering(0)},
                     {},
                     {Idr(), Reference(1), Reference(5), NonReference(6), Resetting(Reference(6)), Reference(1),
                      Reference(14), Reference(3)},
                     {0, 1, 2, 3, 4, 5, 6, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

SpsFields FieldCoded(VuiFields vui = Reordering(1))
{
    return {.profile = 77, .pocType = 0, .log2MaxPocLsb = 2, .heightInMapUnits = 8, .frameMbsOnly = false, .vui = vui};
}

TEST(PictureTimelineFields, TheTwoFieldsOfAFrameAreOnePicture)
{
    // I P b as field pairs, the bottom field first in the last frame.
    const TimelineRun run = RunTimeline(SliceSource(FieldCoded(), {}),
                                        {Top(Idr()), Bottom(Reference(0, 1)), Top(Reference(1, 8)),
                                         Bottom(Reference(1, 9)), Bottom(NonReference(2, 4)), Top(NonReference(2, 5))});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.steps, (std::vector<Step>{Step::NewPicture, Step::SecondField, Step::NewPicture, Step::SecondField,
                                            Step::NewPicture, Step::SecondField}));
    EXPECT_EQ(run.places, (std::vector<std::uint64_t>{0, 2, 1}));
}

TEST(PictureTimelineFields, FieldsOfOtherFramesOrTheSameParityArePicturesOfTheirOwn)
{
    const TimelineRun run = RunTimeline(SliceSource(FieldCoded(Reordering(4)), {}),
                                        {Top(Idr()), Reference(1, 8), Top(Reference(2, 16)), Top(Reference(3, 20)),
                                         Bottom(Reference(4, 25)), Bottom(NonReference(5, 12)), Top(Idr(2))});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.steps, std::vector<Step>(7, Step::NewPicture)) << "a field is joined only to its frame's other field";
    EXPECT_EQ(run.places, (std::vector<std::uint64_t>{0, 1, 3, 4, 5, 2, 6}));
}

// Counts from frame_num follow the decoding order, so such a stream is
// placed picture by picture even without a limit in its SPS.
TEST(PictureTimelineLatency, CountsFromFrameNumWaitForNothing)
{
    const SliceSource source({.pocType = 2}, {});
    PictureTimeline timeline;
    std::uint64_t expected = 0;
    for (const SliceFields& unit : {Idr(), Reference(1), NonReference(2), Reference(2), Reference(3)}) {
        ASSERT_EQ(timeline.Add(source.Parse(unit), source.Sequence()), Step::NewPicture);
        ASSERT_TRUE(timeline.HasPlaced());
        EXPECT_EQ(timeline.TakePlaced(), expected++);
    }
}

TEST(PictureTimelineEnd, APictureCutShortIsPresentedLast)
{
    const TimelineRun run =
        RunTimeline(SliceSource(LsbType(Reordering(2)), {}), {Idr(), Reference(1, 8), NonReference(2, 4)}, true);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.places, (std::vector<std::uint64_t>{0, 2, 1, 3}));
}

TEST(PictureTimelineRefusal, AStreamThatReordersBeyondItsLimitSaysSo)
{
    const TimelineRun run = RunTimeline(SliceSource(LsbType(Reordering(0)), {}),
                                        {Idr(), Reference(1, 8), NonReference(2, 4), NonReference(2, 6)});
    EXPECT_EQ(run.steps.back(), Step::Refused);
    EXPECT_EQ(run.steps.size(), 3u);
    EXPECT_EQ(run.problem, "is presented before more of the pictures decoded ahead of it than its SPS allows "
                           "(max_num_reorder_frames 0)");
}

} // namespace
} // namespace orvelle::test

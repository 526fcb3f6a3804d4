#include "core/access_unit_builder.h"
#include "core/sample_duration.h"

#include "tests/core/core_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvelle::EntryKind;
using orvelle::To90kHzTicks;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::Concat;
using orvelle::test::CoreRig;
using orvelle::test::IdrUnit;
using orvelle::test::LengthPrefixed;
using orvelle::test::OtherSpsUnit;
using orvelle::test::PpsUnit;
using orvelle::test::SliceUnit;
using orvelle::test::SpsUnit;
using orvelle::test::TakenEntry;

// One second of 100 ns units, and its value in 90 kHz ticks.
constexpr REFERENCE_TIME Second = 10000000;

class AccessUnitBuilderTest : public testing::Test {
protected:
    // Gives the stream its configuration (the first sample of a file) and
    // takes the configuration entry off the queue.
    void Capture(REFERENCE_TIME stop = Second / 25)
    {
        ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), stop), S_OK);
        ASSERT_EQ(rig.TakeQueued().size(), 1u);
    }

    CoreRig rig;
};

TEST_F(AccessUnitBuilderTest, FirstSampleQueuesConfigurationThenTheIdrUnit)
{
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 400000), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);

    EXPECT_EQ(queued[0].kind, EntryKind::Video);
    EXPECT_EQ(queued[0].bytes, Concat({SpsUnit(), PpsUnit()}));
    EXPECT_EQ(queued[0].spsLength, SpsUnit().size());
    EXPECT_EQ(queued[0].duration, 0u);
    EXPECT_TRUE(queued[0].sync);

    EXPECT_EQ(queued[1].kind, EntryKind::Video);
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit()}));
    EXPECT_EQ(queued[1].duration, 3600u) << "stop x 90000 / 10^7";
    EXPECT_TRUE(queued[1].sync);
}

TEST_F(AccessUnitBuilderTest, SyncFlagFollowsTheIdrSlice)
{
    Capture();
    struct {
        Bytes sample;
        bool sync;
    } const cases[] = {
        {AnnexB({SliceUnit()}), false},
        {AnnexB({IdrUnit()}), true},
        {AnnexB({SliceUnit(0x11), IdrUnit(0x22)}), true},
        {AnnexB({{0x06, 0x05, 0x10}, SliceUnit()}), false},
    };
    REFERENCE_TIME stop = Second / 25;
    for (const auto& c : cases) {
        stop += Second / 25;
        ASSERT_EQ(rig.Video(c.sample, stop), S_OK);
        const std::vector<TakenEntry> queued = rig.TakeQueued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].sync, c.sync);
    }
}

TEST_F(AccessUnitBuilderTest, UnitsKeepTheirHeaderAndLoseTheirStartCodes)
{
    Capture();
    const Bytes sei = {0x06, 0x05, 0x10, 0xEE};
    ASSERT_EQ(rig.Video(Concat({AnnexB({sei}, 3), AnnexB({IdrUnit()}, 4), AnnexB({SliceUnit()}, 3)}), Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({sei, IdrUnit(), SliceUnit()}));
}

struct NoStopCase {
    std::string name;
    HRESULT timeResult;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
};

class SamplesWithoutStopTime : public testing::TestWithParam<NoStopCase> {};

TEST_P(SamplesWithoutStopTime, QueueNothingAndLeadTheNextAccessUnit)
{
    CoreRig rig;
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), 1000), S_OK);
    rig.TakeQueued();

    const NoStopCase& c = GetParam();
    EXPECT_EQ(rig.Video(AnnexB({SliceUnit(0x01)}), c.stop, c.start, c.timeResult), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_EQ(rig.intake.Video().CurrentStop(), 0);

    ASSERT_EQ(rig.Video(AnnexB({SliceUnit(0x02)}), 2 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({SliceUnit(0x01), SliceUnit(0x02)}));
    EXPECT_EQ(queued[0].duration, To90kHzTicks(2 * Second)) << "the first unit lasts from time 0";
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Times, SamplesWithoutStopTime,
                         testing::Values(NoStopCase{"NoStopTimeResult", VFW_S_NO_STOP_TIME, 0, 5 * Second},
                                         NoStopCase{"StopEqualsStart", S_OK, 5 * Second, 5 * Second},
                                         NoStopCase{"StopBeforeStart", S_OK, 5 * Second, 4 * Second},
                                         NoStopCase{"StopOfZero", S_OK, -Second, 0}),
                         [](const testing::TestParamInfo<NoStopCase>& info) { return info.param.name; });

TEST_F(AccessUnitBuilderTest, SlicesBeforeTheParameterSetsAreDropped)
{
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit(), SliceUnit()}), Second), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_EQ(rig.intake.Video().PreviousStop(), 0) << "nothing pushed, so the time does not advance";

    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit(0x33)}), 2 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit(0x33)}));
    EXPECT_EQ(queued[1].duration, To90kHzTicks(2 * Second)) << "the first unit lasts from time 0";
}

TEST_F(AccessUnitBuilderTest, RepeatedParameterSetsAreDropped)
{
    Capture(Second);
    ASSERT_EQ(rig.Video(AnnexB({OtherSpsUnit(), PpsUnit(), IdrUnit()}), 2 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u) << "no second configuration";
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({IdrUnit()}));
}

TEST_F(AccessUnitBuilderTest, ParameterSetsAloneAfterTheCaptureQueueNothing)
{
    Capture();
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), Second), S_OK);
    rig.TakeQueued();
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), 2 * Second), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_EQ(rig.intake.Video().PreviousStop(), Second);

    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 3 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].duration, To90kHzTicks(2 * Second)) << "measured from the last unit pushed";
}

TEST_F(AccessUnitBuilderTest, TinySampleWithNothingPendingQueuesNothing)
{
    Capture();
    for (const Bytes& tiny : {Bytes{}, Bytes{0x65}, Bytes{0, 0, 1, 0x65}}) {
        ASSERT_EQ(rig.Video(tiny, Second), S_OK);
        EXPECT_EQ(rig.QueuedCount(), 0u);
        EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
    }
}

TEST_F(AccessUnitBuilderTest, SpsAndPpsInDifferentSamplesStillMakeTheConfiguration)
{
    ASSERT_EQ(rig.Video(AnnexB({OtherSpsUnit()}), Second / 25), S_OK);
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit()}), 2 * Second / 25), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    ASSERT_EQ(rig.Video(AnnexB({PpsUnit(), IdrUnit()}), 3 * Second / 25), S_OK);

    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].bytes, Concat({SpsUnit(), PpsUnit()})) << "the latest SPS is the one kept";
    EXPECT_EQ(queued[0].spsLength, SpsUnit().size());
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit()}));
}

TEST_F(AccessUnitBuilderTest, ResetForgetsTheCaptureAndEverythingPending)
{
    Capture(Second);
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 0), S_OK);
    ASSERT_GT(rig.intake.Video().PendingByteCount(), 0u);
    rig.intake.Reset();
    EXPECT_FALSE(rig.intake.Video().ConfigurationCaptured());
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
    EXPECT_EQ(rig.intake.Video().PreviousStop(), 0);

    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 3 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u) << "captured anew";
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit()})) << "nothing left over from before";
    EXPECT_EQ(queued[1].duration, To90kHzTicks(3 * Second));
}

TEST_F(AccessUnitBuilderTest, NullBufferOrNegativeLengthAppendsNothing)
{
    Capture();
    orvelle::IntakeSample nullBuffer{nullptr, 100, VFW_S_NO_STOP_TIME, 0, 0};
    EXPECT_EQ(rig.intake.TakeSample({MEDIASUBTYPE_H264, rig.videoFormat.Block()}, nullBuffer), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);

    const Bytes slice = AnnexB({SliceUnit()});
    orvelle::IntakeSample negative{slice.data(), -5, S_OK, 0, 0};
    EXPECT_EQ(rig.intake.TakeSample({MEDIASUBTYPE_H264, rig.videoFormat.Block()}, negative), S_OK);
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
    EXPECT_EQ(rig.QueuedCount(), 0u);
}

struct DurationCase {
    std::string name;
    std::vector<REFERENCE_TIME> stops;
    std::vector<std::uint32_t> durations;
};

class AccessUnitDurations : public testing::TestWithParam<DurationCase> {};

TEST_P(AccessUnitDurations, RunFromStopTimeToStopTime)
{
    CoreRig rig;
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), 1), S_OK);
    rig.TakeQueued();
    std::vector<std::uint32_t> durations;
    for (REFERENCE_TIME stop : GetParam().stops) {
        ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), stop, stop - 1), S_OK);
        for (const TakenEntry& entry : rig.TakeQueued()) {
            durations.push_back(entry.duration);
        }
    }
    EXPECT_EQ(durations, GetParam().durations);
}

INSTANTIATE_TEST_SUITE_P(
    StopTimes, AccessUnitDurations,
    testing::Values(DurationCase{"RoundingErrorsDoNotAccumulate", {111, 222, 333, 444}, {1, 1, 1, 1}},
                    DurationCase{"TwentyFivePerSecond", {400000, 800000, 1200000}, {3600, 3600, 3600}},
                    DurationCase{"StopGoingBackwardsGivesZero", {800000, 400000, 1200000}, {7200, 0, 7200}},
                    DurationCase{"NegativeStopTimes", {-800000, -400000}, {0, 3600}},
                    DurationCase{
                        "GapBeyondTheDurationFieldIsCapped", {Second, Second + 500000 * Second}, {90000, 0xFFFFFFFFu}}),
    [](const testing::TestParamInfo<DurationCase>& info) { return info.param.name; });

} // namespace

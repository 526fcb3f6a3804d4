/*
 * Follows H.264 samples in Annex B form through the intake into the queue. Nothing is queued until
 * an SPS and a PPS have been seen; together they form one configuration entry, and the pictures
 * then follow as access units whose units have length prefixes in place of start codes. Units wait
 * as pending bytes until a sample with a usable stop time completes them. The cases build on that
 * state, so the order of the samples matters and a Reset clears it. TakeQueued empties the queue
 * between steps.
 */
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

// A fresh rig for each test, so captured configuration and pending bytes do not carry over from
// one test to the next.
class AccessUnitBuilderTest : public testing::Test {
protected:
    // Gives the stream its configuration (the first sample of a file) and
    // takes the configuration entry off the queue.
    void Capture(REFERENCE_TIME stop = Second / 25)
    {
        // Parameter sets without a picture make a configuration entry and no access unit, which is
        // why exactly one entry is taken. The function must return void, as the ASSERT macros
        // need.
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
    // SPS and PPS share one entry, each with its own length prefix.
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({SpsUnit(), PpsUnit()}));
    EXPECT_EQ(queued[0].codec, orvelle::VideoCodec::H264);
    EXPECT_EQ(queued[0].duration, 0u);
    EXPECT_TRUE(queued[0].sync);

    EXPECT_EQ(queued[1].kind, EntryKind::Video);
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit()}));
    EXPECT_EQ(queued[1].start, 0);
    // 400000 units of 100 ns are 0.04 s, which is 3600 ticks.
    EXPECT_EQ(queued[1].duration, 3600u) << "(stop - start) x 90000 / 10^7";
    EXPECT_TRUE(queued[1].sync);
}

// One IDR slice anywhere in the access unit makes it a sync point, even behind a non-IDR slice; an
// SEI unit in front of a plain slice does not.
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
        // Samples start at 0 unless a start is given, so a growing stop keeps each of them
        // complete and queued on its own.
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
    // Start codes of three and four bytes are mixed in one sample. Neither a start code nor its
    // extra zero byte may end up in the neighbouring unit, and the last byte of the SEI must
    // survive.
    ASSERT_EQ(rig.Video(Concat({AnnexB({sei}, 3), AnnexB({IdrUnit()}, 4), AnnexB({SliceUnit()}, 3)}), Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({sei, IdrUnit(), SliceUnit()}));
}

// Four ways in which a sample can lack a usable stop time.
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
    // The sample is accepted, but with no stop time its duration is unknown, so its bytes stay
    // pending and the current stop time stays 0.
    EXPECT_EQ(rig.Video(AnnexB({SliceUnit(0x01)}), c.stop, c.start, c.timeResult), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_EQ(rig.intake.Video().CurrentStop(), 0);

    ASSERT_EQ(rig.Video(AnnexB({SliceUnit(0x02)}), 7 * Second, 6 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    // Both slices form one access unit, in the order they arrived.
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({SliceUnit(0x01), SliceUnit(0x02)}));
    EXPECT_EQ(queued[0].start, 6 * Second) << "the unit has the times of the sample that completes it";
    // From 6 s to 7 s, so 90000 ticks; the time of the held sample adds nothing.
    EXPECT_EQ(queued[0].duration, To90kHzTicks(Second));
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
}

// The time result outranks the values: with VFW_S_NO_STOP_TIME a stop of 5 s is ignored. A stop of
// zero counts as missing even when it lies after a negative start.
INSTANTIATE_TEST_SUITE_P(Times, SamplesWithoutStopTime,
                         testing::Values(NoStopCase{"NoStopTimeResult", VFW_S_NO_STOP_TIME, 0, 5 * Second},
                                         NoStopCase{"StopEqualsStart", S_OK, 5 * Second, 5 * Second},
                                         NoStopCase{"StopBeforeStart", S_OK, 5 * Second, 4 * Second},
                                         NoStopCase{"StopOfZero", S_OK, -Second, 0}),
                         [](const testing::TestParamInfo<NoStopCase>& info) { return info.param.name; });

TEST_F(AccessUnitBuilderTest, SlicesBeforeTheParameterSetsAreDropped)
{
    // A decoder cannot use slices without their parameter sets, so they are dropped, not held back
    // as pending for the next sample.
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit(), SliceUnit()}), Second), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);

    // The configuration and the picture may come in the same sample; only the IDR unit of this
    // sample is in the access unit.
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit(0x33)}), 2 * Second, Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit(0x33)}));
    EXPECT_EQ(queued[1].start, Second);
    EXPECT_EQ(queued[1].duration, To90kHzTicks(Second)) << "its own length, not stretched back to time 0";
}

// Pictures parameter sets of ids 0 and 1 other than PpsUnit (id 0).
Bytes OtherPpsUnit()
{
    return {0x68, 0xCB, 0x38, 0x80};
}
// The byte after the 0x68 header starts with the set's id in Exp-Golomb code: 0x4E begins with
// 010, which is id 1, while the 0xCB of OtherPpsUnit begins with 1, which is id 0.
Bytes SecondIdPpsUnit()
{
    return {0x68, 0x4E, 0x38, 0x80};
}
// A NAL unit of type 6: it goes along with a picture but is no slice.
Bytes SeiUnit()
{
    return {0x06, 0x05, 0x10, 0xEE};
}

// An access unit delimiter, NAL unit type 9, which stands in front of the picture it belongs to.
Bytes DelimiterUnit()
{
    return {0x09, 0xF0};
}

// What comes with the configuration in its sample stays in the first access
// unit, but nothing that came for a picture that cannot be decoded.
struct EarlyUnitsCase {
    std::string name;
    std::vector<std::vector<Bytes>> samples; // each with the next second's times
    std::vector<Bytes> firstUnit;
    // The start of the sample that brings the first decodable picture, not of the one that brought
    // the early units.
    REFERENCE_TIME firstStart;
};

class UnitsBeforeTheConfiguration : public testing::TestWithParam<EarlyUnitsCase> {};

TEST_P(UnitsBeforeTheConfiguration, StayInTheFirstAccessUnit)
{
    const EarlyUnitsCase& c = GetParam();
    CoreRig rig;
    REFERENCE_TIME start = 0;
    for (const std::vector<Bytes>& units : c.samples) {
        // The units of one sample are joined in order, each behind its own start code.
        Bytes sample;
        for (const Bytes& unit : units) {
            const Bytes annexB = AnnexB({unit});
            sample.insert(sample.end(), annexB.begin(), annexB.end());
        }
        ASSERT_EQ(rig.Video(sample, start + Second, start), S_OK);
        start += Second;
    }
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    // Just the configuration and one access unit, however many samples the case feeds in.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({SpsUnit(), PpsUnit()}));
    Bytes expected;
    for (const Bytes& unit : c.firstUnit) {
        const Bytes prefixed = LengthPrefixed({unit});
        expected.insert(expected.end(), prefixed.begin(), prefixed.end());
    }
    EXPECT_EQ(queued[1].bytes, expected);
    EXPECT_EQ(queued[1].start, c.firstStart);
}

// In the third case the slice comes before the sets and cannot be decoded, so it goes, together
// with the delimiter in front of it. The SEI after that slice belongs to the next picture and
// stays. In the last case the SEI arrives in the first second with no picture, waits, and is
// queued with the IDR unit at the start time of the second sample.
INSTANTIATE_TEST_SUITE_P(
    Samples, UnitsBeforeTheConfiguration,
    testing::Values(
        EarlyUnitsCase{"SeiBeforeTheSps", {{SeiUnit(), SpsUnit(), PpsUnit(), IdrUnit()}}, {SeiUnit(), IdrUnit()}, 0},
        EarlyUnitsCase{"DelimiterAndSeiAmongTheSets",
                       {{DelimiterUnit(), SpsUnit(), SeiUnit(), PpsUnit(), IdrUnit()}},
                       {DelimiterUnit(), SeiUnit(), IdrUnit()},
                       0},
        EarlyUnitsCase{"WhatCameForAnUndecodablePictureGoesWithIt",
                       {{DelimiterUnit(), SliceUnit(), SeiUnit(), SpsUnit(), PpsUnit(), IdrUnit()}},
                       {SeiUnit(), IdrUnit()},
                       0},
        EarlyUnitsCase{"WithTheConfigurationAloneTheyLeadTheNextPicture",
                       {{SeiUnit(), SpsUnit(), PpsUnit()}, {IdrUnit()}},
                       {SeiUnit(), IdrUnit()},
                       Second}),
    [](const testing::TestParamInfo<EarlyUnitsCase>& info) { return info.param.name; });

// Each sample is listed beside the access unit it must produce, at the same index.
struct InBandCase {
    std::string name;
    // The samples after the one that gives the configuration (SpsUnit,
    // PpsUnit), and the access unit each queues (none: empty).
    std::vector<std::vector<Bytes>> samples;
    std::vector<std::vector<Bytes>> queued;
};

class InBandParameterSets : public testing::TestWithParam<InBandCase> {};

TEST_P(InBandParameterSets, StayWhenTheyChangeWhatTheDecoderHasAndAreDroppedAsRepeats)
{
    CoreRig rig;
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), Second / 25), S_OK);
    // The configuration and the first picture; the samples of the case start after these.
    ASSERT_EQ(rig.TakeQueued().size(), 2u);
    const InBandCase& c = GetParam();
    // Keeps the loop below from indexing past the end of the shorter list.
    ASSERT_EQ(c.samples.size(), c.queued.size());
    for (std::size_t index = 0; index < c.samples.size(); ++index) {
        // The configuration's sample covers the first 1/25 s, so index 0 starts at 400000 and the
        // times run on without a gap.
        const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(index + 1) * Second / 25;
        Bytes sample;
        for (const Bytes& unit : c.samples[index]) {
            const Bytes annexB = AnnexB({unit});
            sample.insert(sample.end(), annexB.begin(), annexB.end());
        }
        ASSERT_EQ(rig.Video(sample, start + Second / 25, start), S_OK);
        const std::vector<TakenEntry> queued = rig.TakeQueued();
        // An empty list means that the sample is held or dropped; the next sample shows which.
        if (c.queued[index].empty()) {
            EXPECT_TRUE(queued.empty()) << "sample " << index;
            continue;
        }
        // Changed sets travel inside the access unit and never as another configuration entry.
        ASSERT_EQ(queued.size(), 1u) << "sample " << index << ": no second configuration";
        Bytes expected;
        for (const Bytes& unit : c.queued[index]) {
            const Bytes prefixed = LengthPrefixed({unit});
            expected.insert(expected.end(), prefixed.begin(), prefixed.end());
        }
        EXPECT_EQ(queued[0].bytes, expected) << "sample " << index;
        EXPECT_EQ(queued[0].start, start) << "sample " << index;
    }
}

// A set is dropped only when it matches the configuration and the decoder still has that version.
// In the third case OtherPpsUnit replaces id 0, so the next PpsUnit must stay to restore it, and
// the one after that is a repeat and goes. Sets that differ from the configuration stay each time
// they come, as the repeated OtherSpsUnit and SecondIdPpsUnit show; while another SPS is in force,
// the PPS stays with it too.
INSTANTIATE_TEST_SUITE_P(
    Streams, InBandParameterSets,
    testing::Values(
        InBandCase{"IdenticalRepeatsAreDropped", {{SpsUnit(), PpsUnit(), IdrUnit()}}, {{IdrUnit()}}},
        // An encoder restart: the new SPS, and the PPS a decoder may have
        // forgotten with the old SPS.
        InBandCase{"NewSequenceStaysWithItsPicture",
                   {{OtherSpsUnit(), PpsUnit(), IdrUnit()}, {OtherSpsUnit(), PpsUnit(), IdrUnit(0x44)}},
                   {{OtherSpsUnit(), PpsUnit(), IdrUnit()}, {OtherSpsUnit(), PpsUnit(), IdrUnit(0x44)}}},
        InBandCase{"NewPictureSetOfTheSameIdStaysAndTheConfigurationsComesBack",
                   {{OtherPpsUnit(), SliceUnit()}, {PpsUnit(), SliceUnit(0x11)}, {PpsUnit(), SliceUnit(0x22)}},
                   {{OtherPpsUnit(), SliceUnit()}, {PpsUnit(), SliceUnit(0x11)}, {SliceUnit(0x22)}}},
        InBandCase{"NewPictureSetIdStaysEveryTime",
                   {{SecondIdPpsUnit(), SliceUnit()}, {SecondIdPpsUnit(), SliceUnit(0x11)}},
                   {{SecondIdPpsUnit(), SliceUnit()}, {SecondIdPpsUnit(), SliceUnit(0x11)}}},
        InBandCase{"BackToTheConfigurationsSequence",
                   {{OtherSpsUnit(), PpsUnit(), IdrUnit()},
                    {SpsUnit(), PpsUnit(), IdrUnit(0x44)},
                    {SpsUnit(), PpsUnit(), IdrUnit(0x55)}},
                   {{OtherSpsUnit(), PpsUnit(), IdrUnit()}, {SpsUnit(), PpsUnit(), IdrUnit(0x44)}, {IdrUnit(0x55)}}},
        InBandCase{"ChangedSetsWithoutAPictureLeadTheNextPicture",
                   {{OtherSpsUnit(), PpsUnit()}, {IdrUnit()}},
                   {{}, {OtherSpsUnit(), PpsUnit(), IdrUnit()}}},
        InBandCase{"OtherUnitsKeepTheirPlace",
                   {{SeiUnit(), OtherPpsUnit(), SliceUnit()}},
                   {{SeiUnit(), OtherPpsUnit(), SliceUnit()}}}),
    [](const testing::TestParamInfo<InBandCase>& info) { return info.param.name; });

TEST_F(AccessUnitBuilderTest, ParameterSetsAloneAfterTheCaptureQueueNothing)
{
    Capture();
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), Second), S_OK);
    rig.TakeQueued();
    // Both sets repeat the configuration, so nothing of this sample is left, neither in the queue
    // nor as pending bytes.
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), 2 * Second, Second), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);

    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 3 * Second, 2 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({SliceUnit()}));
    // The dropped sample leaves no trace in the times: the slice starts at its own 2 s, not at the
    // 1 s of the sets.
    EXPECT_EQ(queued[0].start, 2 * Second);
}

TEST_F(AccessUnitBuilderTest, TinySampleWithNothingPendingQueuesNothing)
{
    Capture();
    // No bytes, one byte without a start code, and a start code with a lone NAL header byte. The
    // samples have a usable stop time, so it is the lack of data that keeps the queue empty.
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
    // Two SPS units and no PPS do not make a configuration; the builder keeps waiting across
    // samples.
    EXPECT_EQ(rig.QueuedCount(), 0u);
    ASSERT_EQ(rig.Video(AnnexB({PpsUnit(), IdrUnit()}), 3 * Second / 25), S_OK);

    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    // SpsUnit came after OtherSpsUnit and replaced it before the PPS completed the pair.
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({SpsUnit(), PpsUnit()})) << "the latest SPS is the one kept";
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit()}));
}

TEST_F(AccessUnitBuilderTest, ResetForgetsTheCaptureAndEverythingPending)
{
    Capture(Second);
    // Start and stop are both 0, which counts as no stop time, so the slice stays pending for
    // Reset to discard.
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 0), S_OK);
    ASSERT_GT(rig.intake.Video().PendingByteCount(), 0u);
    rig.intake.Reset();
    EXPECT_FALSE(rig.intake.Video().ConfigurationCaptured());
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
    EXPECT_EQ(rig.intake.Video().CurrentStop(), 0);

    // The sets have to be sent again after a Reset, since the builder no longer has a
    // configuration to put before pictures.
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 3 * Second, 2 * Second), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u) << "captured anew";
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({IdrUnit()})) << "nothing left over from before";
    EXPECT_EQ(queued[1].duration, To90kHzTicks(Second));
}

TEST_F(AccessUnitBuilderTest, NullBufferOrNegativeLengthAppendsNothing)
{
    Capture();
    // The stated length of 100 must not be used with a null pointer. The caller gets its time
    // result back and nothing becomes pending.
    orvelle::IntakeSample nullBuffer{nullptr, 100, VFW_S_NO_STOP_TIME, 0, 0};
    EXPECT_EQ(rig.intake.TakeSample({MEDIASUBTYPE_H264, rig.videoFormat.Block()}, nullBuffer), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);

    const Bytes slice = AnnexB({SliceUnit()});
    // Here the pointer is good and the length is not; the sample is accepted as if it were empty.
    orvelle::IntakeSample negative{slice.data(), -5, S_OK, 0, 0};
    EXPECT_EQ(rig.intake.TakeSample({MEDIASUBTYPE_H264, rig.videoFormat.Block()}, negative), S_OK);
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
    EXPECT_EQ(rig.QueuedCount(), 0u);
}

// A sample's start and stop time.
struct SampleTimes {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
};

struct TimesCase {
    std::string name;
    std::vector<SampleTimes> samples;
    // In 90 kHz ticks, one for each sample.
    std::vector<std::uint32_t> durations;
};

class AccessUnitTimes : public testing::TestWithParam<TimesCase> {};

// Each unit carries its sample's start time and its own length: from its
// start to its stop time, each end point rounded to the nearest tick.
TEST_P(AccessUnitTimes, AreTheStartAndTheLengthOfTheirSample)
{
    CoreRig rig;
    // Gives the configuration only; its entry is taken off so that the lists below hold nothing
    // but access units.
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), 1), S_OK);
    rig.TakeQueued();
    std::vector<REFERENCE_TIME> starts;
    std::vector<std::uint32_t> durations;
    for (const SampleTimes& times : GetParam().samples) {
        ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), times.stop, times.start), S_OK);
        // Collects whatever is queued without assuming one entry, so a missing or an extra access
        // unit shows up as lists of different length.
        for (const TakenEntry& entry : rig.TakeQueued()) {
            starts.push_back(entry.start);
            durations.push_back(entry.duration);
        }
    }
    std::vector<REFERENCE_TIME> expectedStarts;
    for (const SampleTimes& times : GetParam().samples) {
        expectedStarts.push_back(times.start);
    }
    EXPECT_EQ(starts, expectedStarts);
    EXPECT_EQ(durations, GetParam().durations);
}

// The second case gives 111, 222 and 333 units, which are 0.999, 1.998 and 2.997 ticks and round
// to 1, 2 and 3, so both lengths are 1. A start before the previous one is kept as it is, and
// negative times give -3600 - (-7200) = 3600. 500000 s would be 45000000000 ticks, more than 32
// bits hold, so the duration stops at 0xFFFFFFFF instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Samples, AccessUnitTimes,
    testing::Values(TimesCase{"TwentyFivePerSecond", {{0, 400000}, {400000, 800000}}, {3600, 3600}},
                    TimesCase{"EndPointsAreRoundedNotTheLength", {{111, 222}, {222, 333}}, {1, 1}},
                    TimesCase{"TimesThatGoBackKeepTheirLength", {{800000, 1200000}, {400000, 800000}}, {3600, 3600}},
                    TimesCase{"NegativeTimes", {{-800000, -400000}}, {3600}},
                    TimesCase{
                        "LengthBeyondTheDurationFieldIsCapped", {{Second, Second + 500000 * Second}}, {0xFFFFFFFFu}}),
    [](const testing::TestParamInfo<TimesCase>& info) { return info.param.name; });

} // namespace

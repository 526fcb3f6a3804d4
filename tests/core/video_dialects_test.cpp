// The video converter on every packing of H.264 the pins take: Annex B by
// any of its names, NAL units behind lengths of 1, 2 or 4 bytes, and the
// parameter sets of a format block's sequence header in either form, which
// are the track's configuration until the stream's own say otherwise.
#include "core/access_unit_builder.h"

#include "tests/core/core_fixtures.h"
#include "tests/core/format_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME Frame = 400000;

// How one sample of NAL units is packed for a connection.
struct Packing {
    std::string name;
    GUID subtype;
    int lengthSize; // 0: Annex B
};

Bytes Packed(const Packing& packing, std::initializer_list<Bytes> units)
{
    if (packing.lengthSize == 0) {
        return AnnexB(units);
    }
    const std::vector<std::span<const std::uint8_t>> spans(units.begin(), units.end());
    return WithLengths(spans, packing.lengthSize);
}

FormatFixture Mpeg2Video(DWORD flags, const Bytes& sequenceHeader = {})
{
    return {FORMAT_MPEG2Video, Mpeg2VideoInfoBytes(640, 360, Frame, flags, sequenceHeader)};
}

std::vector<Bytes> BytesOfEntries(const std::vector<TakenEntry>& entries)
{
    std::vector<Bytes> bytes;
    for (const TakenEntry& entry : entries) {
        bytes.push_back(entry.bytes);
    }
    return bytes;
}

class Packings : public testing::TestWithParam<Packing> {};

TEST_P(Packings, MakeTheEntriesOfTheAnnexBStream)
{
    CoreRig rig;
    rig.videoSubtype = GetParam().subtype;
    rig.videoFormat = Mpeg2Video(static_cast<DWORD>(GetParam().lengthSize));
    const Bytes sei = {0x06, 0x05, 0x01, 0xAB, 0x80};
    ASSERT_EQ(rig.Video(Packed(GetParam(), {sei, SpsUnit(), PpsUnit(), IdrUnit()}), Frame), S_OK);
    ASSERT_EQ(rig.Video(Packed(GetParam(), {SliceUnit(0x11)}), 2 * Frame, Frame), S_OK);
    // A new SPS and its PPS in-band, and a sample in two halves, the first
    // without a stop time.
    ASSERT_EQ(rig.Video(Packed(GetParam(), {OtherSpsUnit(), PpsUnit()}), 0, 2 * Frame, VFW_S_NO_STOP_TIME), S_OK);
    ASSERT_EQ(rig.Video(Packed(GetParam(), {IdrUnit(0x22)}), 3 * Frame, 2 * Frame), S_OK);

    const std::vector<TakenEntry> queued = rig.TakeQueued();
    // The SEI before the configuration's sets stays in the first access unit.
    EXPECT_EQ(BytesOfEntries(queued),
              (std::vector<Bytes>{Concat({SpsUnit(), PpsUnit()}), LengthPrefixed({sei, IdrUnit()}),
                                  LengthPrefixed({SliceUnit(0x11)}),
                                  LengthPrefixed({OtherSpsUnit(), PpsUnit(), IdrUnit(0x22)})}));
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[0].spsLength, SpsUnit().size());
    EXPECT_TRUE(queued[1].sync);
    EXPECT_FALSE(queued[2].sync);
    EXPECT_TRUE(queued[3].sync);
    EXPECT_EQ(queued[3].duration, 3600u);
}

INSTANTIATE_TEST_SUITE_P(Subtypes, Packings,
                         testing::Values(Packing{"H264", MEDIASUBTYPE_H264, 0}, Packing{"h264", MEDIASUBTYPE_h264, 0},
                                         Packing{"X264", MEDIASUBTYPE_X264, 0}, Packing{"x264", MEDIASUBTYPE_x264, 0},
                                         Packing{"AVC1WithOneByteLengths", MEDIASUBTYPE_AVC1, 1},
                                         Packing{"avc1WithTwoByteLengths", MEDIASUBTYPE_avc1, 2},
                                         Packing{"AVC1WithFourByteLengths", MEDIASUBTYPE_AVC1, 4}),
                         [](const testing::TestParamInfo<Packing>& info) { return info.param.name; });

TEST(LengthPrefixedSamples, WithoutAFormatBlockHaveFourByteLengths)
{
    CoreRig rig;
    rig.videoSubtype = MEDIASUBTYPE_AVC1;
    rig.videoFormat = VideoInfoFormat(640, 360);
    ASSERT_EQ(rig.Video(LengthPrefixed({SpsUnit(), PpsUnit(), IdrUnit()}), Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Concat({SpsUnit(), PpsUnit()}), LengthPrefixed({IdrUnit()})}));
}

// A sequence header in the forms encoders write it.
struct HeaderForm {
    std::string name;
    Bytes (*make)(std::initializer_list<Bytes> units);
};

Bytes AnnexBForm(std::initializer_list<Bytes> units)
{
    return AnnexB(units);
}

Bytes LengthForm(std::initializer_list<Bytes> units)
{
    const std::vector<std::span<const std::uint8_t>> spans(units.begin(), units.end());
    return WithLengths(spans, 2);
}

struct SequenceHeaderCase {
    Packing packing;
    HeaderForm form;
};

class SequenceHeaderConfigurations : public testing::TestWithParam<SequenceHeaderCase> {
protected:
    void SetUp() override { rig.videoSubtype = GetParam().packing.subtype; }

    void Connect(std::initializer_list<Bytes> headerUnits)
    {
        const DWORD flags = static_cast<DWORD>(GetParam().packing.lengthSize);
        rig.videoFormat = Mpeg2Video(flags, GetParam().form.make(headerUnits));
    }

    HRESULT Deliver(std::initializer_list<Bytes> units, REFERENCE_TIME stop)
    {
        return rig.Video(Packed(GetParam().packing, units), stop, stop - Frame);
    }

    CoreRig rig;
};

TEST_P(SequenceHeaderConfigurations, AreTheConfigurationWhenTheSamplesBringNone)
{
    Connect({SpsUnit(), PpsUnit()});
    ASSERT_EQ(Deliver({IdrUnit()}, Frame), S_OK);
    ASSERT_EQ(Deliver({SliceUnit()}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Concat({SpsUnit(), PpsUnit()}), LengthPrefixed({IdrUnit()}),
                                  LengthPrefixed({SliceUnit()})}));

    // Every file takes them anew.
    rig.intake.Reset();
    ASSERT_EQ(Deliver({IdrUnit(0x33)}, Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Concat({SpsUnit(), PpsUnit()}), LengthPrefixed({IdrUnit(0x33)})}));
}

TEST_P(SequenceHeaderConfigurations, GiveWayToTheStreamsOwnParameterSets)
{
    Connect({SpsUnit(), PpsUnit()});
    // The same sets again are repeats; another SPS stays in-band, with its PPS.
    ASSERT_EQ(Deliver({SpsUnit(), PpsUnit(), IdrUnit()}, Frame), S_OK);
    ASSERT_EQ(Deliver({OtherSpsUnit(), PpsUnit(), IdrUnit(0x22)}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Concat({SpsUnit(), PpsUnit()}), LengthPrefixed({IdrUnit()}),
                                  LengthPrefixed({OtherSpsUnit(), PpsUnit(), IdrUnit(0x22)})}));
}

TEST_P(SequenceHeaderConfigurations, CountAsTheUnitsBeforeTheFirstSample)
{
    // An SPS alone in the block: the stream's PPS completes the configuration.
    Connect({OtherSpsUnit()});
    ASSERT_EQ(Deliver({IdrUnit()}, Frame), S_OK);
    ASSERT_EQ(Deliver({PpsUnit(), IdrUnit(0x22)}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Concat({OtherSpsUnit(), PpsUnit()}), LengthPrefixed({IdrUnit(0x22)})}));
}

TEST_P(SequenceHeaderConfigurations, WithoutParameterSetsLeaveTheStreamToBringThem)
{
    Connect({});
    ASSERT_EQ(Deliver({IdrUnit()}, Frame), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    ASSERT_EQ(Deliver({SpsUnit(), PpsUnit(), IdrUnit(0x22)}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Concat({SpsUnit(), PpsUnit()}), LengthPrefixed({IdrUnit(0x22)})}));
}

INSTANTIATE_TEST_SUITE_P(Forms, SequenceHeaderConfigurations,
                         testing::Values(SequenceHeaderCase{{"H264", MEDIASUBTYPE_H264, 0}, {"AnnexB", AnnexBForm}},
                                         SequenceHeaderCase{{"H264", MEDIASUBTYPE_H264, 0}, {"Lengths", LengthForm}},
                                         SequenceHeaderCase{{"AVC1", MEDIASUBTYPE_AVC1, 4}, {"Lengths", LengthForm}},
                                         SequenceHeaderCase{{"avc1", MEDIASUBTYPE_avc1, 2}, {"AnnexB", AnnexBForm}}),
                         [](const testing::TestParamInfo<SequenceHeaderCase>& info) {
                             return info.param.packing.name + "With" + info.param.form.name;
                         });

} // namespace
} // namespace orvelle::test

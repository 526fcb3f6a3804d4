// The video converter on every packing of H.264 and HEVC the pins take:
// Annex B by any of its names, NAL units behind lengths of 1, 2 or 4 bytes,
// and the parameter sets of a format block's sequence header in either form,
// which are the track's configuration until the stream's own say otherwise.
#include "core/access_unit_builder.h"

#include "tests/core/core_fixtures.h"
#include "tests/core/format_headers.h"
#include "tests/core/h265/bitstream_builder.h"
#include "tests/support/mp4_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// Sends a handful of coded pictures through a CoreRig in different packings and checks the entries
// that come out of its queue: the configuration's parameter sets first, then one entry for an
// access unit, with 4-byte lengths whatever the input used. CodecUnits supplies a codec's units,
// Packed wraps them as a Packing asks, and Available joins the H.264 and HEVC cases into one
// parameter list. The Packings cases bring the sets inside the samples, the
// SequenceHeaderConfigurations cases mostly in the format block. The rig needs its subtype and
// format before the first sample is delivered.
constexpr REFERENCE_TIME Frame = 400000;

using Units = std::vector<Bytes>;

// One codec's units for these cases: the configuration's sets (its PPS
// last), another SPS, an SEI, and sync and other pictures told apart by a
// tag.
struct CodecUnits {
    VideoCodec codec;
    Units sets;
    Bytes otherSps;
    Bytes sei;
    // Plain function pointers are enough, as the lambdas given below capture nothing.
    Bytes (*syncPicture)(std::uint8_t tag);
    Bytes (*otherPicture)(std::uint8_t tag);

    // The configuration with the other SPS in place of the first.
    Units OtherSets() const
    {
        Units other = sets;
        // The SPS is second from the end in both codecs: index 0 of SPS, PPS and index 1 of VPS,
        // SPS, PPS. A set added after the PPS would break this and the uses of sets.back() as the
        // PPS.
        other[other.size() - 2] = otherSps;
        return other;
    }
};

Bytes HevcPicture(int type, std::uint8_t tag)
{
    Bytes unit = h265::SliceUnit({.type = type, .sliceType = type == h265::TrailR ? h265::SliceP : h265::SliceI});
    unit.push_back(tag);
    return unit;
}

// The Packing parameters keep a pointer to this object, so it has to live at namespace scope until
// the tests have run.
const CodecUnits H264Units{
    VideoCodec::H264,
    {SpsUnit(), PpsUnit()},
    OtherSpsUnit(),
    {0x06, 0x05, 0x01, 0xAB, 0x80},
    [](std::uint8_t tag) { return IdrUnit(tag); },
    [](std::uint8_t tag) { return SliceUnit(tag); },
};

// The other SPS must differ from the one in the sets, or the converter would take it for a repeat
// and the in-band cases would lose it.
const CodecUnits HevcUnits{
    VideoCodec::H265,
    {h265::VpsUnit(), h265::SpsUnit(), h265::PpsUnit()},
    h265::SpsUnit({.width = 640}),
    {0x4E, 0x01, 0x05, 0x01, 0x80},
    [](std::uint8_t tag) { return HevcPicture(h265::IdrWithRadl, tag); },
    [](std::uint8_t tag) { return HevcPicture(h265::TrailR, tag); },
};

// Strings the groups together in the order given, so that a braced picture can stand beside a
// codec's sets in one call.
Units Join(std::initializer_list<Units> parts)
{
    Units joined;
    for (const Units& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

Bytes WithLengthsOf(const Units& units, int lengthSize)
{
    // The spans borrow the units' bytes, which the caller's list keeps alive until WithLengths has
    // returned its own buffer.
    const std::vector<std::span<const std::uint8_t>> spans(units.begin(), units.end());
    return WithLengths(spans, lengthSize);
}

// What the entries hold: units behind 4-byte lengths.
Bytes Entry(const Units& units)
{
    return WithLengthsOf(units, 4);
}

// How one sample of NAL units is packed for a connection, and the codec.
struct Packing {
    // Ends up in the generated test name, which GoogleTest limits to letters, digits and
    // underscores and wants unique within a suite.
    const char* name;
    GUID subtype;
    int lengthSize; // 0: Annex B
    const CodecUnits* units;
};

Bytes Packed(const Packing& packing, const Units& units)
{
    if (packing.lengthSize == 0) {
        Bytes annexB;
        for (const Bytes& unit : units) {
            // Each unit gets its own start code. With no units the result is an empty buffer, not
            // a lone start code.
            const Bytes one = AnnexB({unit});
            annexB.insert(annexB.end(), one.begin(), one.end());
        }
        return annexB;
    }
    return WithLengthsOf(units, packing.lengthSize);
}

// The flags of this format block tell the size of the NAL unit lengths in the samples; callers
// pass 0 for Annex B.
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

// HEVC where the MP4 library writes its tracks; the pins take none elsewhere.
template <typename Case>
std::vector<Case> Available(std::initializer_list<Case> h264, std::initializer_list<Case> hevc)
{
    // HEVC cases are appended after the H.264 ones, so a build without the bundled library still
    // runs the whole H.264 list.
    std::vector<Case> cases(h264);
    if (BundledMp4Library) {
        cases.insert(cases.end(), hevc);
    }
    return cases;
}

class Packings : public testing::TestWithParam<Packing> {};

TEST_P(Packings, MakeTheEntriesOfTheAnnexBStream)
{
    const CodecUnits& u = *GetParam().units;
    CoreRig rig;
    rig.videoSubtype = GetParam().subtype;
    rig.videoFormat = Mpeg2Video(static_cast<DWORD>(GetParam().lengthSize));
    ASSERT_EQ(rig.Video(Packed(GetParam(), Join({{u.sei}, u.sets, {u.syncPicture(0x88)}})), Frame), S_OK);
    // The stop time comes before the start time in these calls: this picture runs from Frame to 2
    // * Frame.
    ASSERT_EQ(rig.Video(Packed(GetParam(), {u.otherPicture(0x11)}), 2 * Frame, Frame), S_OK);
    // A new SPS and its PPS in-band, and a sample in two halves, the first
    // without a stop time.
    ASSERT_EQ(rig.Video(Packed(GetParam(), {u.otherSps, u.sets.back()}), 0, 2 * Frame, VFW_S_NO_STOP_TIME), S_OK);
    // The same start time as the sample before makes this the second half of one access unit, and
    // its stop time closes the unit.
    ASSERT_EQ(rig.Video(Packed(GetParam(), {u.syncPicture(0x22)}), 3 * Frame, 2 * Frame), S_OK);

    const std::vector<TakenEntry> queued = rig.TakeQueued();
    // The SEI before the configuration's sets stays in the first access unit.
    EXPECT_EQ(BytesOfEntries(queued),
              (std::vector<Bytes>{Entry(u.sets), Entry({u.sei, u.syncPicture(0x88)}), Entry({u.otherPicture(0x11)}),
                                  Entry({u.otherSps, u.sets.back(), u.syncPicture(0x22)})}));
    // Ends the test here on a wrong count, before the indexes below could run past the end.
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[0].codec, u.codec);
    EXPECT_TRUE(queued[1].sync);
    EXPECT_FALSE(queued[2].sync);
    EXPECT_TRUE(queued[3].sync);
    // A changed SPS makes no second configuration entry; it travels inside its access unit, which
    // is marked for it.
    EXPECT_TRUE(queued[3].carriesParameterSets);
    // From 2 * Frame to 3 * Frame are 400000 units of 100 ns, so 40 ms or 3600 ticks at 90 kHz.
    EXPECT_EQ(queued[3].duration, 3600u);
}

// Subtypes spelled in upper and lower case are different GUIDs, so both spellings need a case.
INSTANTIATE_TEST_SUITE_P(
    Subtypes, Packings,
    testing::ValuesIn(Available<Packing>(
        {Packing{"H264", MEDIASUBTYPE_H264, 0, &H264Units}, Packing{"h264", MEDIASUBTYPE_h264, 0, &H264Units},
         Packing{"X264", MEDIASUBTYPE_X264, 0, &H264Units}, Packing{"x264", MEDIASUBTYPE_x264, 0, &H264Units},
         Packing{"AVC1WithOneByteLengths", MEDIASUBTYPE_AVC1, 1, &H264Units},
         Packing{"avc1WithTwoByteLengths", MEDIASUBTYPE_avc1, 2, &H264Units},
         Packing{"AVC1WithFourByteLengths", MEDIASUBTYPE_AVC1, 4, &H264Units}},
        {Packing{"HEVC", MEDIASUBTYPE_HEVC, 0, &HevcUnits}, Packing{"H265", MEDIASUBTYPE_H265, 0, &HevcUnits},
         Packing{"hvc1WithOneByteLengths", MEDIASUBTYPE_hvc1, 1, &HevcUnits},
         Packing{"HVC1WithTwoByteLengths", MEDIASUBTYPE_HVC1, 2, &HevcUnits},
         Packing{"hvc1WithFourByteLengths", MEDIASUBTYPE_hvc1, 4, &HevcUnits}})),
    [](const testing::TestParamInfo<Packing>& info) { return std::string(info.param.name); });

TEST(LengthPrefixedSamples, WithoutAFormatBlockHaveFourByteLengths)
{
    for (const Packing& packing : Available<Packing>({{"AVC1", MEDIASUBTYPE_AVC1, 4, &H264Units}},
                                                     {{"hvc1", MEDIASUBTYPE_hvc1, 4, &HevcUnits}})) {
        const CodecUnits& u = *packing.units;
        // A fresh rig for each packing keeps one codec's configuration out of the next round.
        CoreRig rig;
        rig.videoSubtype = packing.subtype;
        // Unlike Mpeg2Video, this format is given no length size, so the samples parse only if 4
        // is assumed.
        rig.videoFormat = VideoInfoFormat(640, 360);
        ASSERT_EQ(rig.Video(Entry(Join({u.sets, {u.syncPicture(0x88)}})), Frame), S_OK);
        EXPECT_EQ(BytesOfEntries(rig.TakeQueued()), (std::vector<Bytes>{Entry(u.sets), Entry({u.syncPicture(0x88)})}))
            << packing.name;
    }
}

// A sequence header in the forms encoders write it.
struct HeaderForm {
    const char* name;
    int lengthSize; // 0: Annex B
};

// The header's form is chosen apart from the samples' packing: one H264 case has Annex B samples
// beside a header with 2-byte lengths.
struct SequenceHeaderCase {
    Packing packing;
    HeaderForm form;
};

class SequenceHeaderConfigurations : public testing::TestWithParam<SequenceHeaderCase> {
protected:
    void SetUp() override { rig.videoSubtype = GetParam().packing.subtype; }

    const CodecUnits& U() const { return *GetParam().packing.units; }

    // Completes the connection SetUp began and must come before the first Deliver. The flags
    // describe the samples, even where the header is packed another way.
    void Connect(const Units& headerUnits)
    {
        const DWORD flags = static_cast<DWORD>(GetParam().packing.lengthSize);
        const HeaderForm& form = GetParam().form;
        // Packed reads nothing but the length size here, so the null GUID and the null units
        // pointer are never used.
        rig.videoFormat = Mpeg2Video(flags, Packed({form.name, GUID_NULL, form.lengthSize, nullptr}, headerUnits));
    }

    HRESULT Deliver(const Units& units, REFERENCE_TIME stop)
    {
        return rig.Video(Packed(GetParam().packing, units), stop, stop - Frame);
    }

    CoreRig rig;
};

TEST_P(SequenceHeaderConfigurations, AreTheConfigurationWhenTheSamplesBringNone)
{
    Connect(U().sets);
    ASSERT_EQ(Deliver({U().syncPicture(0x88)}, Frame), S_OK);
    ASSERT_EQ(Deliver({U().otherPicture(0x9A)}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Entry(U().sets), Entry({U().syncPicture(0x88)}), Entry({U().otherPicture(0x9A)})}));

    // Every file takes them anew.
    rig.intake.Reset();
    // The format has not changed since the reset, yet the sets must lead the queue again, ahead of
    // a picture whose times start over.
    ASSERT_EQ(Deliver({U().syncPicture(0x33)}, Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()), (std::vector<Bytes>{Entry(U().sets), Entry({U().syncPicture(0x33)})}));
}

TEST_P(SequenceHeaderConfigurations, GiveWayToTheStreamsOwnParameterSets)
{
    Connect(U().sets);
    // The same sets again are repeats; another SPS stays in-band, with its PPS.
    ASSERT_EQ(Deliver(Join({U().sets, {U().syncPicture(0x88)}}), Frame), S_OK);
    // The PPS is the same as in the configuration, but it is kept because it follows a new SPS.
    ASSERT_EQ(Deliver({U().otherSps, U().sets.back(), U().syncPicture(0x22)}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()),
              (std::vector<Bytes>{Entry(U().sets), Entry({U().syncPicture(0x88)}),
                                  Entry({U().otherSps, U().sets.back(), U().syncPicture(0x22)})}));
}

TEST_P(SequenceHeaderConfigurations, CountAsTheUnitsBeforeTheFirstSample)
{
    // The block without its PPS: the stream's PPS completes the configuration.
    const Units other = U().OtherSets();
    // Leaves off the last unit, so H.264 connects with an SPS alone and HEVC with a VPS and an
    // SPS.
    Connect(Units(other.begin(), other.end() - 1));
    // Accepted with S_OK but absent from the entries expected below, as the configuration still
    // lacks its PPS.
    ASSERT_EQ(Deliver({U().syncPicture(0x88)}, Frame), S_OK);
    ASSERT_EQ(Deliver({other.back(), U().syncPicture(0x22)}, 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()), (std::vector<Bytes>{Entry(other), Entry({U().syncPicture(0x22)})}));
}

TEST_P(SequenceHeaderConfigurations, WithoutParameterSetsLeaveTheStreamToBringThem)
{
    Connect({});
    ASSERT_EQ(Deliver({U().syncPicture(0x88)}, Frame), S_OK);
    // With no configuration from either source the picture is dropped, not held back: 0x88 does
    // not appear after the sets arrive either.
    EXPECT_EQ(rig.QueuedCount(), 0u);
    ASSERT_EQ(Deliver(Join({U().sets, {U().syncPicture(0x22)}}), 2 * Frame), S_OK);
    EXPECT_EQ(BytesOfEntries(rig.TakeQueued()), (std::vector<Bytes>{Entry(U().sets), Entry({U().syncPicture(0x22)})}));
}

const HeaderForm AnnexBForm{"AnnexB", 0};
// Two bytes even where the samples have 4-byte lengths, as in the AVC1 case, so the header's
// length size cannot come from the flags.
const HeaderForm LengthForm{"Lengths", 2};

INSTANTIATE_TEST_SUITE_P(Forms, SequenceHeaderConfigurations,
                         testing::ValuesIn(Available<SequenceHeaderCase>(
                             {SequenceHeaderCase{{"H264", MEDIASUBTYPE_H264, 0, &H264Units}, AnnexBForm},
                              SequenceHeaderCase{{"H264", MEDIASUBTYPE_H264, 0, &H264Units}, LengthForm},
                              SequenceHeaderCase{{"AVC1", MEDIASUBTYPE_AVC1, 4, &H264Units}, LengthForm},
                              SequenceHeaderCase{{"avc1", MEDIASUBTYPE_avc1, 2, &H264Units}, AnnexBForm}},
                             {SequenceHeaderCase{{"HEVC", MEDIASUBTYPE_HEVC, 0, &HevcUnits}, AnnexBForm},
                              SequenceHeaderCase{{"HEVC", MEDIASUBTYPE_HEVC, 0, &HevcUnits}, LengthForm},
                              SequenceHeaderCase{{"hvc1", MEDIASUBTYPE_hvc1, 4, &HevcUnits}, LengthForm},
                              SequenceHeaderCase{{"HVC1", MEDIASUBTYPE_HVC1, 2, &HevcUnits}, AnnexBForm}})),
                         [](const testing::TestParamInfo<SequenceHeaderCase>& info) {
                             // The form has to be in the name: two cases share the packing H264
                             // and become H264WithAnnexB and H264WithLengths.
                             return std::string(info.param.packing.name) + "With" + info.param.form.name;
                         });

} // namespace
} // namespace orvelle::test

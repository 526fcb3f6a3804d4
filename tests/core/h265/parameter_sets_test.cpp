// The HEVC parameter set parsers on hand-built sets: every field the muxer
// keeps, read past whatever the syntax puts before it (sub-layers, scaling
// lists, reference picture sets coded either way, long-term pictures, the
// VUI's HRD parameters), and the sets they must refuse.
#include "core/h265/parameter_set_id.h"
#include "core/h265/picture_parameter_set.h"
#include "core/h265/sequence_parameter_set.h"
#include "core/h265/video_parameter_set.h"
#include "tests/core/h265/bitstream_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

using h265::PpsFields;
using h265::PpsUnit;
using h265::ReferenceSetFields;
using h265::SpsFields;
using h265::SpsUnit;
using h265::VpsFields;
using h265::VpsUnit;
using h265::VuiFields;

// The text the parser returns for a set that ends in the middle of a field. It is compared by
// content, so a change to the parser's wording has to be made here as well.
constexpr const char* CutShort = "is cut short (truncated NAL unit)";

// Builds and parses a set that is meant to be accepted. The check is EXPECT because gtest's ASSERT
// macros work only in functions that return void, so after a failed parse the caller still gets a
// sequence and goes on to its own checks.
H265Sequence ParsedSps(const SpsFields& fields)
{
    H265Sequence sequence;
    const Bytes unit = SpsUnit(fields);
    EXPECT_EQ(ParseSequenceParameterSet(unit, sequence), nullptr);
    return sequence;
}

TEST(H265VideoParameterSet, GivesItsIdSubLayersAndGeneralProfile)
{
    // The values are chosen to show misplaced or narrowed fields. Compatibility flag 0 is the
    // highest of 32 bits, so the flag for profile 4 is bit 31 - 4 = 27, which is 0x08000000. The
    // constraint flags fill 48 bits, and the low 32 of this value are all zero: a field cut to 32
    // bits would read 0.
    h265::ProfileFields profile{.profileSpace = 1,
                                .highTier = true,
                                .profileIdc = 4,
                                .compatibility = 0x08000000,
                                .constraints = 0x9C2000000000,
                                .levelIdc = 153};
    H265VideoParameters video;
    ASSERT_EQ(ParseVideoParameterSet(VpsUnit({.id = 7, .subLayers = 3, .profile = profile}), video), nullptr);
    EXPECT_EQ(video.videoParameterSetId, 7u);
    EXPECT_EQ(video.maxSubLayers, 3u);
    EXPECT_FALSE(video.temporalIdNesting);
    EXPECT_EQ(video.profile.profileSpace, 1u);
    EXPECT_TRUE(video.profile.highTier);
    EXPECT_EQ(video.profile.profileIdc, 4u);
    EXPECT_EQ(video.profile.compatibilityFlags, 0x08000000u);
    EXPECT_EQ(video.profile.constraintFlags, 0x9C2000000000u);
    EXPECT_EQ(video.profile.levelIdc, 153u);
}

// Every optional part that precedes the VUI is switched on at once. The fields have no markers
// between them, so a part stepped over by one bit too many or too few shifts all that follows, and
// the timing checked at the end would come out wrong.
TEST(H265SequenceParameterSet, GivesThePictureAndItsCodingThroughEverythingBeforeTheVui)
{
    const SpsFields fields{
        .vpsId = 3,
        .subLayers = 3,
        .id = 9,
        .chromaFormat = 2,
        .width = 1928,
        .height = 1090,
        .window = {2, 2, 1, 1}, // in chroma units: 4:2:2 halves the width only
        .lumaDepthMinus8 = 2,
        .chromaDepthMinus8 = 2,
        .log2MaxPocLsbMinus4 = 6,
        .everySubLayerOrdered = true,
        .decPicBufferingMinus1 = 6,
        .reorderPics = 4,
        .log2MinCodingBlockMinus3 = 0,
        .log2CtbDifference = 2, // 32-sample CTBs
        .scalingListData = true,
        .pcm = true,
        .referenceSets = {{.before = {0, 1, 3}, .after = {1}},
                          // From the set before: its four pictures and itself, shifted by -2.
                          {.predicted = true, .negativeDelta = true, .deltaMinus1 = 1, .used = {1, 0, 1, 1, 0}},
                          {.before = {0}}},
        .longTermLsbs = {5, 77},
        .vui = VuiFields{.timing = std::pair{1001u, 60000u}}};
    const H265Sequence sequence = ParsedSps(fields);
    EXPECT_EQ(sequence.videoParameterSetId, 3u);
    EXPECT_EQ(sequence.maxSubLayers, 3u);
    EXPECT_EQ(sequence.seqParameterSetId, 9u);
    EXPECT_EQ(sequence.chromaFormatIdc, 2u);
    // The coded size stays as written and only the output size is cropped. Across, 2 + 2 chroma
    // units are 8 luma samples in 4:2:2, so 1928 becomes 1920; down, 1 + 1 units are 2 samples, so
    // 1090 becomes 1088.
    EXPECT_EQ(sequence.codedWidth, 1928u);
    EXPECT_EQ(sequence.width, 1920u);
    EXPECT_EQ(sequence.height, 1088u);
    EXPECT_EQ(sequence.bitDepthLuma, 10u);
    EXPECT_EQ(sequence.bitDepthChroma, 10u);
    // The syntax stores this as an offset from 4, so 6 gives 10 bits; the buffer size below is
    // stored less one, so 6 gives 7 pictures. The reorder count is stored as it is.
    EXPECT_EQ(sequence.log2MaxPicOrderCntLsb, 10u);
    EXPECT_EQ(sequence.maxDecPicBuffering, 7u);
    EXPECT_EQ(sequence.maxNumReorderPics, 4u);
    // The smallest coding block is 2^(0 + 3) = 8 samples, and the difference of 2 makes the CTB
    // 2^5 = 32.
    EXPECT_EQ(sequence.log2CtbSize, 5u);
    // Counted on the coded size, with partial blocks rounded up: 1928 / 32 = 60.25 gives 61
    // columns and 1090 / 32 = 34.06 gives 35 rows. The cropped size would give 60 by 34.
    EXPECT_EQ(sequence.picSizeInCtbs, 61u * 35u);
    ASSERT_TRUE(sequence.timing);
    EXPECT_EQ(sequence.timing->numUnitsInTick, 1001u);
    EXPECT_EQ(sequence.timing->timeScale, 60000u);
}

// The segmentation comes after everything else the VUI holds, the HRD
// parameters of every sub-layer among it: it is right only when each part
// before it was stepped over exactly.
TEST(H265SequenceParameterSet, ReadsTheVuiPastItsHrdParameters)
{
    struct Case {
        const char* name;
        h265::HrdFields hrd;
        std::uint32_t subLayers;
    };
    // The rows vary what decides the length of the HRD parameters: which of the NAL and VCL parts
    // are there, whether sub-picture fields are added, how many CPBs are listed and how many
    // sub-layers repeat the lot. The last row has neither part, yet its two sub-layers still carry
    // their own fields.
    for (const Case& row : {Case{"NalOnly", {.nal = true, .cpbs = 1}, 1},
                            Case{"NalAndVclOfThreeSubLayers", {.nal = true, .vcl = true, .cpbs = 3}, 3},
                            Case{"SubPictureParameters", {.nal = true, .vcl = true, .subPicture = true, .cpbs = 2}, 2},
                            Case{"NeitherNalNorVcl", {.nal = false, .vcl = false, .cpbs = 1}, 2}}) {
        SCOPED_TRACE(row.name);
        const H265Sequence sequence = ParsedSps({.subLayers = row.subLayers,
                                                 .everySubLayerOrdered = row.subLayers > 1,
                                                 .vui = VuiFields{.aspectRatio = true,
                                                                  .videoSignal = true,
                                                                  .defaultDisplayWindow = true,
                                                                  .timing = std::pair{1u, 50u},
                                                                  .hrd = row.hrd,
                                                                  .segmentation = 1234}});
        // Must stop the test when it fails, since the next line dereferences the optional.
        ASSERT_TRUE(sequence.timing);
        EXPECT_EQ(sequence.timing->timeScale, 50u);
        EXPECT_EQ(sequence.minSpatialSegmentationIdc, 1234u);
    }
}

// A time base with a zero on either side gives no frame rate, so the set is accepted and its
// timing stays empty, just as when the VUI carries none. Code that finds timing present can
// therefore divide by either number.
TEST(H265SequenceParameterSet, LeavesOutTheVuiTimingItCannotUse)
{
    EXPECT_FALSE(ParsedSps({.vui = VuiFields{.timing = std::pair{0u, 25u}}}).timing);
    EXPECT_FALSE(ParsedSps({.vui = VuiFields{.timing = std::pair{1u, 0u}}}).timing);
    EXPECT_FALSE(ParsedSps({.vui = VuiFields{}}).timing);
    // A VUI cut short keeps what came whole before the cut.
    Bytes unit = SpsUnit({.vui = VuiFields{.timing = std::pair{1u, 25u}, .segmentation = 7}});
    // Takes off enough to lose the segmentation value but not the timing before it. The parse
    // still succeeds, and the 0 expected below in place of the 7 written shows that the cut fell
    // between the two.
    unit.resize(unit.size() - 5);
    H265Sequence sequence;
    ASSERT_EQ(ParseSequenceParameterSet(unit, sequence), nullptr);
    ASSERT_TRUE(sequence.timing);
    EXPECT_EQ(sequence.minSpatialSegmentationIdc, 0u);
}

// One row of the refusal table: the fields that differ from the builder's defaults, and the exact
// text expected back.
struct Refusal {
    const char* name;
    SpsFields fields;
    // A std::string so that EXPECT_EQ compares the text; with a const char* on both sides it would
    // compare addresses.
    std::string problem;
};

class H265SequenceRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(H265SequenceRefusals, RefusesTheSetAndChangesNothing)
{
    H265Sequence sequence;
    // A mark that must survive the refusal. A parser that filled the caller's object while reading
    // could have replaced the 5 before it came to the bad field.
    sequence.seqParameterSetId = 5;
    const char* problem = ParseSequenceParameterSet(SpsUnit(GetParam().fields), sequence);
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem, GetParam().problem);
    EXPECT_EQ(sequence.seqParameterSetId, 5u);
}

// Many rows sit one step past a limit. A depth of 9 + 8 is 17 bits, and 13 + 4 is 17 LSBs. With
// decPicBufferingMinus1 at 2 the buffer holds 3 pictures, one of them the current one, so at most
// 2 can be reordered or referred to, and 3 is refused in both rows. The 33 long-term pictures are
// one over 32.
INSTANTIATE_TEST_SUITE_P(
    Fields, H265SequenceRefusals,
    testing::Values(
        Refusal{"SetIdAbove15", {.id = 16}, "has a sps_seq_parameter_set_id above 15"},
        Refusal{"ChromaFormatAbove3", {.chromaFormat = 4}, "has a chroma_format_idc above 3"},
        Refusal{"NoPicture", {.width = 0}, "gives a picture size that no level allows"},
        Refusal{"WiderThanAnyLevel", {.width = 16896}, "gives a picture size that no level allows"},
        Refusal{"WindowLeavesNothing", {.window = {80, 80, 0, 0}}, "has a conformance window that leaves no picture"},
        Refusal{"DepthAbove16", {.lumaDepthMinus8 = 9}, "has a bit depth above 16"},
        Refusal{"LsbsAbove16Bits", {.log2MaxPocLsbMinus4 = 13}, "has log2_max_pic_order_cnt_lsb_minus4 above 12"},
        Refusal{"ReordersAllItBuffers",
                {.decPicBufferingMinus1 = 2, .reorderPics = 3},
                "reorders more pictures than its decoded picture buffer holds"},
        Refusal{"CtbsOf128", {.log2CtbDifference = 4}, "has coding tree blocks larger than 64 luma samples"},
        Refusal{"ReferenceSetBeyondTheBuffer",
                {.decPicBufferingMinus1 = 2, .reorderPics = 1, .referenceSets = {{.before = {0, 0, 0}}}},
                "has a short-term reference picture set that holds more pictures than its decoder does"},
        Refusal{"MoreThan32LongTermPictures",
                {.longTermLsbs = std::vector<std::uint32_t>(33, 1)},
                "has more than 32 long-term reference pictures"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Works in two passes. The first tries every proper prefix from the longest down and ends with the
// shortest that still parses, which must be within two bytes of the whole. The second checks that
// the prefixes below that length fail for being cut short, and not because missing bits were read
// as some bad value.
TEST(H265SequenceParameterSet, IsCutShortAnywhereBeforeTheVui)
{
    const Bytes whole = SpsUnit({.scalingListData = true, .referenceSets = {{.before = {0}, .after = {0}}}});
    std::size_t shortest = whole.size();
    for (std::size_t length = whole.size(); length-- > 0;) {
        H265Sequence sequence;
        if (ParseSequenceParameterSet(std::span<const std::uint8_t>(whole).first(length), sequence) == nullptr) {
            shortest = length;
        }
    }
    // What follows vui_parameters_present_flag (the extension flag and the
    // trailing bits) lies in the last two bytes.
    ASSERT_GE(shortest + 2, whole.size());
    // Starts at 2 because an HEVC NAL unit header takes two bytes; a shorter prefix has no whole
    // header to tell its kind.
    for (std::size_t length = 2; length < shortest; ++length) {
        H265Sequence sequence;
        EXPECT_STREQ(ParseSequenceParameterSet(std::span<const std::uint8_t>(whole).first(length), sequence), CutShort)
            << length << " of " << whole.size() << " bytes";
    }
}

TEST(H265PictureParameterSet, GivesWhatSliceHeadersAndTheConfigurationNeed)
{
    // The ids 63 and 15 are the highest allowed, so together with the refusals of 64 and 16
    // further down they pin both limits from each side.
    H265PictureParameters picture;
    ASSERT_EQ(ParsePictureParameterSet(PpsUnit({.id = 63,
                                                .spsId = 15,
                                                .dependentSlices = true,
                                                .outputFlag = true,
                                                .extraBits = 5,
                                                .tiles = true,
                                                .wavefronts = true}),
                                       picture),
              nullptr);
    EXPECT_EQ(picture.picParameterSetId, 63u);
    EXPECT_EQ(picture.seqParameterSetId, 15u);
    EXPECT_TRUE(picture.dependentSliceSegmentsEnabled);
    EXPECT_TRUE(picture.outputFlagPresent);
    EXPECT_EQ(picture.numExtraSliceHeaderBits, 5u);
    EXPECT_TRUE(picture.tilesEnabled);
    EXPECT_TRUE(picture.entropyCodingSyncEnabled);

    EXPECT_STREQ(ParsePictureParameterSet(PpsUnit({.id = 64}), picture), "has a pps_pic_parameter_set_id above 63");
    EXPECT_STREQ(ParsePictureParameterSet(PpsUnit({.spsId = 16}), picture), "has a pps_seq_parameter_set_id above 15");
    EXPECT_STREQ(ParsePictureParameterSet(SpsUnit(), picture), "is not a picture parameter set NAL unit");
    // The same object went through the three refused parses above, so the 63 left from the first
    // parse shows that none of them wrote to it.
    EXPECT_EQ(picture.picParameterSetId, 63u);
}

TEST(H265ParameterSetId, ReadsEachKindsIdAlone)
{
    EXPECT_EQ(H265ParameterSetId(VpsUnit({.id = 11})), 11u);
    // In a sequence parameter set the id follows the profile and level data, whose length grows
    // with the sub-layers. Four sub-layers make the reader step over that data to find 13.
    EXPECT_EQ(H265ParameterSetId(SpsUnit({.subLayers = 4, .id = 13, .everySubLayerOrdered = true})), 13u);
    EXPECT_EQ(H265ParameterSetId(PpsUnit({.id = 40})), 40u);
    // An id out of range gives no value, as do a unit that is no parameter set and a single byte,
    // which is less than the two-byte header.
    EXPECT_EQ(H265ParameterSetId(PpsUnit({.id = 64})), std::nullopt);
    EXPECT_EQ(H265ParameterSetId(SpsUnit({.id = 16})), std::nullopt);
    EXPECT_EQ(H265ParameterSetId(h265::SliceUnit({})), std::nullopt);
    EXPECT_EQ(H265ParameterSetId(Bytes{0x44}), std::nullopt);
}

} // namespace
} // namespace orvelle::test

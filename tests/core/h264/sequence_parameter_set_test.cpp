/*
 * Builds H.264 sequence parameter sets from field structures, parses them and compares the result
 * with what was written. A default SpsFields is changed by small lambdas, BuildSps turns it into a
 * NAL unit, and ParseSequenceParameterSet returns either null or a message saying what is wrong.
 * Parameterized tables cover the cropped picture size, the optional VUI and the refusals, while
 * single tests cover bit depth, the fields slice headers need and truncation. A defect in the VUI
 * costs only the VUI's own values, whereas a defect before it refuses the whole set and leaves the
 * caller's result untouched.
 */
#include "core/h264/sequence_parameter_set.h"

#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace orvelle::test {
namespace {

// 64 deltas that keep every scale non-zero, so the whole list is coded.
std::vector<int> FullList(size_t size)
{
    // The scale starts at 8 and each pair of deltas raises it by one: 13, 9, 14, 10 and so on.
    // After 16 entries it stands at 16 and after 64 at 40, so it never reaches the zero that would
    // end the list early.
    std::vector<int> deltas(size);
    for (size_t i = 0; i < size; ++i) {
        deltas[i] = i % 2 == 0 ? 5 : -4;
    }
    return deltas;
}

// The width and height are the expected size after cropping, not the coded size.
struct SizeCase {
    const char* name;
    SpsFields fields;
    uint32_t width;
    uint32_t height;
};

class SequenceSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SequenceSize, GivesTheCroppedPictureSize)
{
    const SizeCase& c = GetParam();
    const BuiltSps sps = BuildSps(c.fields);
    H264Sequence sequence;
    ASSERT_EQ(ParseSequenceParameterSet(sps.nalUnit, sequence), nullptr);
    EXPECT_EQ(sequence.width, c.width);
    EXPECT_EQ(sequence.height, c.height);
    EXPECT_EQ(sequence.profileIdc, c.fields.profile);
    EXPECT_EQ(sequence.levelIdc, c.fields.level);
    // chroma_format_idc is coded only for the high profiles. Elsewhere the parser must supply 1,
    // which is 4:2:0.
    EXPECT_EQ(sequence.chromaFormatIdc, c.fields.highFields ? c.fields.chromaFormat : 1u);
    EXPECT_EQ(sequence.frameMbsOnly, c.fields.frameMbsOnly);
}

// Picks a profile that permits the chroma format: 244 for 4:4:4, 122 for 4:2:2, and 100 for 4:2:0
// and monochrome. The 40 by 30 macroblocks give 640x480 before cropping, the size the rows below
// start from.
SpsFields High(uint32_t chromaFormat)
{
    SpsFields f;
    f.profile = chromaFormat == 3 ? 244 : chromaFormat == 2 ? 122 : 100;
    f.level = 40;
    f.highFields = true;
    f.chromaFormat = chromaFormat;
    f.widthInMacroblocks = 40;
    f.heightInMapUnits = 30;
    return f;
}

// The fields are taken by value, so the change touches only this copy and a table row can be
// written as a single expression.
SpsFields With(SpsFields f, auto change)
{
    change(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceSize,
    ::testing::Values(SizeCase{"BaselineUncropped", SpsFields{}, 320, 240},
                      SizeCase{"Main1080pCropsEightLines",
                               With(SpsFields{},
                                    [](SpsFields& f) {
                                        f.profile = 77;
                                        f.widthInMacroblocks = 120;
                                        f.heightInMapUnits = 68;
                                        // 68 rows of macroblocks are 1088 lines. In 4:2:0 a
                                        // vertical crop unit is two lines, so 4 units take off 8
                                        // and leave 1080.
                                        f.crop = {0, 0, 0, 4};
                                    }),
                               1920, 1080},
                      SizeCase{"High420CropsInChromaPairs",
                               With(High(1),
                                    [](SpsFields& f) {
                                        // The first two values crop the width and the last two the
                                        // height. In 4:2:0 both units are two samples: 640 - 2 * 3
                                        // = 634 and 480 - 2 * 7 = 466.
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               634, 466},
                      SizeCase{"High422CropsColumnPairsAndSingleLines",
                               With(High(2),
                                    [](SpsFields& f) {
                                        // 4:2:2 halves the chroma only horizontally, so the width
                                        // still loses 2 * 3 samples but the height only 7 lines:
                                        // 634x473.
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               634, 473},
                      SizeCase{"High444CropsSingleSamples",
                               With(High(3),
                                    [](SpsFields& f) {
                                        // With full-size chroma each unit is one sample: 640 - 3 =
                                        // 637 and 480 - 7 = 473.
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               637, 473},
                      SizeCase{"SeparateColourPlanesCropAsMonochrome",
                               With(High(3),
                                    [](SpsFields& f) {
                                        // Separate planes make the horizontal unit one sample, 640
                                        // - 3 = 637. Field coding doubles the vertical unit to two
                                        // lines and also doubles the map units, so 15 * 2 * 16 =
                                        // 480 lines lose 14 and leave 466.
                                        f.separatePlanes = true;
                                        f.frameMbsOnly = false;
                                        f.heightInMapUnits = 15;
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               637, 466},
                      SizeCase{"MonochromeFields",
                               With(High(0),
                                    [](SpsFields& f) {
                                        f.frameMbsOnly = false;
                                        f.heightInMapUnits = 15;
                                        // Monochrome crops single columns, and field coding makes
                                        // the vertical unit two lines: 639x478.
                                        f.crop = {0, 1, 0, 1};
                                    }),
                               639, 478},
                      SizeCase{"Interlaced1080CropsFieldLinePairs",
                               With(SpsFields{},
                                    [](SpsFields& f) {
                                        f.profile = 77;
                                        f.widthInMacroblocks = 120;
                                        f.heightInMapUnits = 34;
                                        f.frameMbsOnly = false;
                                        // 34 map units of field pairs are 1088 lines. The 4:2:0
                                        // unit of two lines doubles to four for fields, so 2 units
                                        // take off the 8 surplus lines.
                                        f.crop = {0, 0, 0, 2};
                                    }),
                               1920, 1080},
                      SizeCase{
                          "ScalingListsSkipped",
                          With(High(1),
                               [](SpsFields& f) {
                                   f.scalingMatrix = true;
                                   // default (stops at once), stops part way, absent, a full 4x4 list,
                                   // absent, absent, a full 8x8 list, default 8x8
                                   f.scalingLists = {{-8}, {2, 3, -13}, {}, FullList(16), {}, {}, FullList(64), {-8}};
                               }),
                          640, 480},
                      SizeCase{"TwelveScalingListsFor444",
                               With(High(3),
                                    [](SpsFields& f) {
                                        f.scalingMatrix = true;
                                        // 4:4:4 has twelve lists where the other formats have
                                        // eight. Only the last one is coded, so a parser that
                                        // stopped after eight would take the remaining bits for
                                        // later fields.
                                        f.scalingLists = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, FullList(64)};
                                    }),
                               640, 480},
                      SizeCase{"HighBitDepth", With(High(1), [](SpsFields& f) { f.lumaDepth = 2; }), 640, 480},
                      SizeCase{"PictureOrderCountType0",
                               With(SpsFields{},
                                    [](SpsFields& f) {
                                        // The field is written as
                                        // log2_max_pic_order_cnt_lsb_minus4, so 12 means 16 bits,
                                        // the most allowed.
                                        f.pocType = 0;
                                        f.log2MaxPocLsb = 12;
                                    }),
                               320, 240},
                      SizeCase{"PictureOrderCountCycle",
                               With(SpsFields{},
                                    [](SpsFields& f) {
                                        f.pocType = 1;
                                        // The cycle mixes signs and lengths, so the size after it
                                        // comes out right only if every signed offset is read in
                                        // full.
                                        f.pocCycle = {1, -2, 300};
                                    }),
                               320, 240},
                      // max_num_ref_frames of 2^30 writes thirty zero bits: the parser must
                      // drop the emulation prevention byte that follows them.
                      SizeCase{"EmulationPreventionInside",
                               With(SpsFields{}, [](SpsFields& f) { f.maxReferenceFrames = 1u << 30; }), 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

// The luma depth of the high profiles (8 where the set does not say), for
// the summary that names it.
TEST(SequenceParameterSet, GivesTheBitDepth)
{
    H264Sequence sequence;
    ASSERT_EQ(
        ParseSequenceParameterSet(BuildSps(With(High(2), [](SpsFields& f) { f.lumaDepth = 2; })).nalUnit, sequence),
        nullptr);
    // The written depths are offsets from 8: 2 gives 10 bits for luma, while chroma keeps its
    // default of 8.
    EXPECT_EQ(sequence.bitDepthLuma, 10u);
    EXPECT_EQ(sequence.bitDepthChroma, 8u);
    // Parsed into the same object, which still holds a depth of 10, so the 8 must come from this
    // parse.
    ASSERT_EQ(ParseSequenceParameterSet(BuildSps(SpsFields{}).nalUnit, sequence), nullptr);
    EXPECT_EQ(sequence.bitDepthLuma, 8u);
}

// The fields that slice headers and picture order counts depend on, read
// back as they were written.
TEST(SequenceParameterSet, GivesTheFieldsSliceHeadersNeed)
{
    const SpsFields cycle = With(SpsFields{}, [](SpsFields& f) {
        f.id = 7;
        // Written less 4, so it is read back as 16.
        f.log2MaxFrameNum = 12;
        f.pocType = 1;
        f.deltaPicOrderAlwaysZero = true;
        // This offset and the next are the extremes the standard allows, which need the longest
        // signed Exp-Golomb codes.
        f.offsetForNonRefPic = -2147483647;
        f.offsetForTopToBottomField = 2147483647;
        f.pocCycle = {1, -2, 300};
        f.maxReferenceFrames = 4;
        f.gaps = true;
        f.frameMbsOnly = false;
        f.heightInMapUnits = 8;
    });
    H264Sequence sequence;
    ASSERT_EQ(ParseSequenceParameterSet(BuildSps(cycle).nalUnit, sequence), nullptr);
    EXPECT_EQ(sequence.seqParameterSetId, 7u);
    EXPECT_EQ(sequence.log2MaxFrameNum, 16u);
    EXPECT_EQ(sequence.picOrderCntType, 1u);
    EXPECT_TRUE(sequence.deltaPicOrderAlwaysZero);
    EXPECT_EQ(sequence.offsetForNonRefPic, -2147483647);
    EXPECT_EQ(sequence.offsetForTopToBottomField, 2147483647);
    ASSERT_EQ(sequence.numRefFramesInPicOrderCntCycle, 3u);
    EXPECT_EQ(sequence.offsetForRefFrame[0], 1);
    EXPECT_EQ(sequence.offsetForRefFrame[1], -2);
    EXPECT_EQ(sequence.offsetForRefFrame[2], 300);
    EXPECT_EQ(sequence.maxNumRefFrames, 4u);
    EXPECT_TRUE(sequence.gapsInFrameNumValueAllowed);
    EXPECT_FALSE(sequence.frameMbsOnly);
    // mb_adaptive_frame_field_flag is present only when the sequence is not limited to frame
    // macroblocks, as here.
    EXPECT_TRUE(sequence.mbAdaptiveFrameField);
    EXPECT_FALSE(sequence.separateColourPlane);
    EXPECT_FALSE(sequence.timing);
    EXPECT_FALSE(sequence.bitstreamRestriction);

    // A second set goes into the object the first one filled. The picture order count type, the
    // frame number length and the colour plane flag must all change to this set's values.
    const SpsFields lsb = With(High(3), [](SpsFields& f) {
        f.separatePlanes = true;
        f.pocType = 0;
        f.log2MaxPocLsb = 12;
    });
    ASSERT_EQ(ParseSequenceParameterSet(BuildSps(lsb).nalUnit, sequence), nullptr);
    EXPECT_EQ(sequence.picOrderCntType, 0u);
    EXPECT_EQ(sequence.log2MaxPicOrderCntLsb, 16u);
    EXPECT_EQ(sequence.log2MaxFrameNum, 4u);
    EXPECT_TRUE(sequence.separateColourPlane);
}

// The vui member is what gets written; timing and restriction are what the parser should keep of
// it. They differ in the rows where a value is unusable or the unit is cut.
struct VuiCase {
    const char* name;
    VuiFields vui;
    std::optional<H264Timing> timing;
    std::optional<H264BitstreamRestriction> restriction;
    std::size_t bytesCut = 0; // taken off the end of the NAL unit
};

// GoogleTest finds this by argument lookup and prints the row's name in place of the object's raw
// bytes.
void PrintTo(const VuiCase& row, std::ostream* out)
{
    *out << row.name;
}

class SequenceVui : public ::testing::TestWithParam<VuiCase> {};

TEST_P(SequenceVui, KeepsTheTimingAndRestrictionThatWereReadWhole)
{
    const VuiCase& c = GetParam();
    const Bytes whole = BuildSps(With(SpsFields{}, [&](SpsFields& f) { f.vui = c.vui; })).nalUnit;
    // Cutting from the end removes the last fields first, so a larger bytesCut reaches further
    // back into the VUI.
    const Bytes unit(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.bytesCut));
    H264Sequence sequence;
    ASSERT_EQ(ParseSequenceParameterSet(unit, sequence), nullptr) << "the VUI never refuses the SPS";
    EXPECT_EQ(sequence.width, 320u);
    // Stops the test on a mismatch, so the dereferences below do not touch an empty optional.
    ASSERT_EQ(sequence.timing.has_value(), c.timing.has_value());
    if (c.timing) {
        EXPECT_EQ(sequence.timing->numUnitsInTick, c.timing->numUnitsInTick);
        EXPECT_EQ(sequence.timing->timeScale, c.timing->timeScale);
        EXPECT_EQ(sequence.timing->fixedFrameRate, c.timing->fixedFrameRate);
    }
    ASSERT_EQ(sequence.bitstreamRestriction.has_value(), c.restriction.has_value());
    if (c.restriction) {
        EXPECT_EQ(sequence.bitstreamRestriction->maxNumReorderFrames, c.restriction->maxNumReorderFrames);
        EXPECT_EQ(sequence.bitstreamRestriction->maxDecFrameBuffering, c.restriction->maxDecFrameBuffering);
    }
}

// A frame lasts two ticks, so 50 / (2 * 1) gives 25 frames per second. The next constant gives
// 60000 / (2 * 1001), about 29.97.
constexpr H264Timing TwentyFive{1, 50, true};
constexpr H264Timing NtscFields{1001, 60000, false};
constexpr H264BitstreamRestriction TwoOfFour{2, 4};

// Each refusal row drops only what it concerns. Reordering 3 pictures with room for 2, or
// buffering 17 where 16 is the most, loses the restriction. An HRD with 33 specifications, one
// over the limit of 32, stops the reading there: the timing written before it survives and the
// restriction after it is lost. A cut of two bytes reaches the restriction only, one of six bytes
// the timing too.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceVui,
    ::testing::Values(
        VuiCase{"Empty", VuiFields{}, std::nullopt, std::nullopt},
        VuiCase{"TimingOnly", VuiFields{.timing = TwentyFive}, TwentyFive, std::nullopt},
        VuiCase{"RestrictionOnly", VuiFields{.restriction = TwoOfFour}, std::nullopt, TwoOfFour},
        VuiCase{"EverythingBeforeThem",
                VuiFields{.aspectRatio = true,
                          .overscan = true,
                          .videoSignal = true,
                          .chromaLocation = true,
                          .timing = NtscFields,
                          .nalHrdCpbs = 3,
                          .vclHrdCpbs = 1,
                          .restriction = H264BitstreamRestriction{0, 16}},
                NtscFields, H264BitstreamRestriction{0, 16}},
        VuiCase{"ZeroTimeScaleIsNoTiming", VuiFields{.timing = H264Timing{1, 0, true}}, std::nullopt, std::nullopt},
        VuiCase{"ZeroTickIsNoTiming", VuiFields{.timing = H264Timing{0, 50, true}}, std::nullopt, std::nullopt},
        VuiCase{"MoreReorderingThanBufferingIsNoRestriction", VuiFields{.restriction = H264BitstreamRestriction{3, 2}},
                std::nullopt, std::nullopt},
        VuiCase{"BufferingBeyondAnyLevelIsNoRestriction", VuiFields{.restriction = H264BitstreamRestriction{1, 17}},
                std::nullopt, std::nullopt},
        VuiCase{"HrdWithTooManySpecificationsEndsTheVui",
                VuiFields{.timing = TwentyFive, .nalHrdCpbs = 33, .restriction = TwoOfFour}, TwentyFive, std::nullopt},
        VuiCase{"CutShortInTheRestriction", VuiFields{.timing = TwentyFive, .restriction = TwoOfFour}, TwentyFive,
                std::nullopt, 2},
        VuiCase{"CutShortInTheTiming", VuiFields{.timing = NtscFields, .restriction = TwoOfFour}, std::nullopt,
                std::nullopt, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the builder, not the parser: if no prevention byte were inserted, the
// EmulationPreventionInside row above would pass without testing its removal.
TEST(SequenceParameterSet, TheEmulationPreventionCaseReallyHasAPreventionByte)
{
    const Bytes unit = BuildSps(With(SpsFields{}, [](SpsFields& f) { f.maxReferenceFrames = 1u << 30; })).nalUnit;
    bool found = false;
    for (size_t i = 2; i < unit.size(); ++i) {
        found = found || (unit[i - 2] == 0 && unit[i - 1] == 0 && unit[i] == 3);
    }
    EXPECT_TRUE(found);
}

TEST(SequenceParameterSet, EveryPrefixShortOfTheLastFieldIsCutShort)
{
    const SpsFields cases[] = {SpsFields{}, With(High(1), [](SpsFields& f) {
                                   f.scalingMatrix = true;
                                   f.scalingLists = {FullList(16), {}, {}, {}, {}, {}, FullList(64)};
                                   f.crop = {0, 0, 0, 4};
                               })};
    for (const SpsFields& fields : cases) {
        const BuiltSps sps = BuildSps(fields);
        // Rounds the field bits up to whole bytes: 50 bits need 7, and with the header byte 8. Any
        // prefix of at least this length holds all the fields and must parse, even without the
        // trailing bits.
        const size_t neededBytes = 1 + (sps.requiredBits + 7) / 8; // header byte, then the fields
        for (size_t length = 0; length < sps.nalUnit.size(); ++length) {
            H264Sequence sequence;
            const char* problem = ParseSequenceParameterSet(std::span(sps.nalUnit).first(length), sequence);
            if (length < neededBytes) {
                ASSERT_NE(problem, nullptr) << "length " << length;
                EXPECT_STRNE(problem, "") << "length " << length;
                // An empty prefix has no header byte to identify it, so it gets the message for a
                // unit of the wrong type.
                if (length > 0) {
                    EXPECT_STREQ(problem, "is cut short (truncated NAL unit)") << "length " << length;
                }
            } else {
                EXPECT_EQ(problem, nullptr) << "length " << length;
            }
        }
    }
}

struct InvalidCase {
    const char* name;
    Bytes nalUnit;
    const char* problem;
};

class InvalidSequence : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidSequence, SaysWhatIsWrong)
{
    H264Sequence sequence;
    // A marker that no row encodes, so a parser that filled in the result before finishing its
    // checks would show up.
    sequence.width = 12345;
    const char* problem = ParseSequenceParameterSet(GetParam().nalUnit, sequence);
    ASSERT_NE(problem, nullptr);
    EXPECT_STREQ(problem, GetParam().problem);
    EXPECT_EQ(sequence.width, 12345u) << "a refused SPS leaves the result alone";
}

// Returns only the bytes, since a refusal row has no use for the bit count BuildSps also gives.
Bytes BuildWith(SpsFields f, auto change)
{
    return BuildSps(With(std::move(f), change)).nalUnit;
}

// Most limits are broken by the smallest step, so that a check off by one is noticed: id 32 for a
// limit of 31, bit depth 15 for 14. The first row has NAL unit type 8, a picture parameter set,
// and is refused by its header.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidSequence,
    ::testing::Values(
        InvalidCase{"NotAnSps", MakeNalUnit(8, Bytes{0xCE, 0x3C, 0x80}), "is not a sequence parameter set NAL unit"},
        InvalidCase{"Empty", Bytes{}, "is not a sequence parameter set NAL unit"},
        InvalidCase{"IdAbove31", BuildWith(SpsFields{}, [](SpsFields& f) { f.id = 32; }),
                    "has a seq_parameter_set_id above 31"},
        InvalidCase{"ChromaFormat4", BuildWith(High(1), [](SpsFields& f) { f.chromaFormat = 4; }),
                    "has a chroma_format_idc above 3"},
        InvalidCase{"BitDepth15", BuildWith(High(1), [](SpsFields& f) { f.lumaDepth = 7; }),
                    "has a bit depth above 14"},
        InvalidCase{"ScalingDeltaOutOfRange",
                    BuildWith(High(1),
                              [](SpsFields& f) {
                                  f.scalingMatrix = true;
                                  // A scaling list delta must lie between -128 and 127.
                                  f.scalingLists = {{200}};
                              }),
                    "has a scaling list delta out of range"},
        InvalidCase{"FrameNumberTooLong", BuildWith(SpsFields{}, [](SpsFields& f) { f.log2MaxFrameNum = 13; }),
                    "has log2_max_frame_num_minus4 above 12"},
        InvalidCase{"PictureOrderCountType3", BuildWith(SpsFields{}, [](SpsFields& f) { f.pocType = 3; }),
                    "has a pic_order_cnt_type above 2"},
        InvalidCase{"PictureOrderCountLsbTooLong",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  f.pocType = 0;
                                  f.log2MaxPocLsb = 13;
                              }),
                    "has log2_max_pic_order_cnt_lsb_minus4 above 12"},
        InvalidCase{"PictureOrderCountCycleTooLong",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  f.pocType = 1;
                                  f.pocCycle = std::vector<int>(256, 1);
                              }),
                    "has more than 255 reference frames in its picture order count cycle"},
        InvalidCase{"CroppedAway",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  // 80 + 80 units of two samples are 320, the full default width,
                                  // so nothing would remain.
                                  f.crop = {80, 80, 0, 0};
                              }),
                    "crops the whole picture away"},
        InvalidCase{"LargerThanAnyLevel",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  // 1000 * 140 is 140000 macroblocks, just over the 139264 that
                                  // the highest H.264 levels allow.
                                  f.widthInMacroblocks = 1000;
                                  f.heightInMapUnits = 140;
                              }),
                    "gives a frame larger than any level allows"},
        InvalidCase{"HugeWidthDoesNotWrap",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  // Sixteen samples per macroblock take this width past 32 bits.
                                  // It must be refused like any other oversized frame, not wrapped
                                  // into a different size.
                                  f.widthInMacroblocks = 0xFFFFFFFF;
                                  f.heightInMapUnits = 1;
                              }),
                    "gives a frame larger than any level allows"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

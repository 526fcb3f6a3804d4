/*
 * Builds sequence parameter sets bit by bit and checks what ParseSequenceParameterSet makes of
 * them. A test case starts from the defaults in SpsFields, or from High for the profiles with
 * extra fields, and With changes what matters. Build then writes the fields in syntax order and
 * wraps them as a NAL unit. The parser returns null on success and fills in an H264Sequence;
 * otherwise it returns the reason, and the result must stay as it was. The tests cover picture
 * size and cropping, truncation at every length, and field values out of range.
 */
#include "tools/mp4mux/h264_sequence.h"

#include "tests/mp4mux/bitstream_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace orvelle::test {
namespace {

// The fields of an SPS up to frame cropping, written as a parser must read
// them; `requiredBits` is where the last one the parser needs ends.
struct SpsFields {
    int profile = 66;
    // level_idc is ten times the level number, so 30 is level 3.0.
    int level = 30;
    uint32_t id = 0;
    bool highFields = false; // profile 100 and the like: chroma format and scaling lists follow the id
    // Written only with `highFields`; without them a parser has to assume 4:2:0, which is 1.
    uint32_t chromaFormat = 1;
    // Has an effect only when `chromaFormat` is 3, as Build writes the flag for no other format.
    bool separatePlanes = false;
    uint32_t lumaDepth = 0; // bit_depth_luma_minus8
    bool scalingMatrix = false;
    std::vector<std::vector<int>> scalingLists = {}; // per list: empty when absent, else its delta_scale values
    // Holds the coded value, which is 4 less than the real one; `log2MaxPocLsb` works the same
    // way.
    uint32_t log2MaxFrameNum = 0;
    uint32_t pocType = 2;
    uint32_t log2MaxPocLsb = 0;
    std::vector<int> pocCycle = {};
    uint32_t maxReferenceFrames = 1;
    // Real counts, from 1 up: Build subtracts 1 when writing, so a 0 here would wrap.
    uint32_t widthInMacroblocks = 20;
    // A map unit is 16 lines high in a frame-only stream and 32 when `frameMbsOnly` is false, so
    // 15 units mean 240 or 480 lines.
    uint32_t heightInMapUnits = 15;
    bool frameMbsOnly = true;
    // Counted in crop units, whose size in samples depends on the chroma format and on
    // `frameMbsOnly`.
    std::array<uint32_t, 4> crop = {}; // left, right, top, bottom; all zero: no cropping
};

struct BuiltSps {
    Bytes nalUnit;
    // Counts payload bits alone, without the NAL header byte or any emulation prevention bytes.
    size_t requiredBits = 0;
};

BuiltSps Build(const SpsFields& f)
{
    BitWriter w;
    // The eight zero bits between profile and level are the constraint flags and reserved bits.
    w.Bits(static_cast<uint64_t>(f.profile), 8).Bits(0, 8).Bits(static_cast<uint64_t>(f.level), 8).Ue(f.id);
    if (f.highFields) {
        w.Ue(f.chromaFormat);
        // The flag exists in the syntax for 4:4:4 only. Writing it for another format would shift
        // every later field by one bit.
        if (f.chromaFormat == 3) {
            w.Flag(f.separatePlanes);
        }
        // The fixed values are a chroma depth of 8 bits and no lossless transform bypass.
        w.Ue(f.lumaDepth).Ue(0).Flag(false).Flag(f.scalingMatrix);
        if (f.scalingMatrix) {
            // There are six 4x4 lists, followed by two 8x8 lists, or by six for 4:4:4. One
            // presence flag is written for each, so a shorter `scalingLists` simply leaves the
            // rest absent.
            const size_t lists = f.chromaFormat == 3 ? 12 : 8;
            for (size_t i = 0; i < lists; ++i) {
                const bool present = i < f.scalingLists.size() && !f.scalingLists[i].empty();
                w.Flag(present);
                if (present) {
                    // The deltas are written as given. A list must therefore either cover all its
                    // 16 or 64 entries or end with the delta that brings the scale to 0, or the
                    // parser would take the following fields for deltas.
                    for (const int delta : f.scalingLists[i]) {
                        w.Se(delta);
                    }
                }
            }
        }
    }
    w.Ue(f.log2MaxFrameNum).Ue(f.pocType);
    if (f.pocType == 0) {
        w.Ue(f.log2MaxPocLsb);
    } else if (f.pocType == 1) {
        // The two offsets before the cycle are fixed at -3 and 5, so the parser has to step over
        // signed codes of different lengths.
        w.Flag(false).Se(-3).Se(5).Ue(f.pocCycle.size());
        for (const int offset : f.pocCycle) {
            w.Se(offset);
        }
    }
    w.Ue(f.maxReferenceFrames).Flag(false).Ue(f.widthInMacroblocks - 1).Ue(f.heightInMapUnits - 1);
    w.Flag(f.frameMbsOnly);
    if (!f.frameMbsOnly) {
        w.Flag(true); // mb_adaptive_frame_field_flag
    }
    // The standard requires this flag to be 1 whenever field coding is allowed, so a fixed 1 suits
    // both kinds of stream.
    w.Flag(true); // direct_8x8_inference_flag
    // All-zero offsets leave the cropping fields out altogether, so a case cannot express cropping
    // by nothing.
    const bool cropping = f.crop != std::array<uint32_t, 4>{};
    w.Flag(cropping);
    if (cropping) {
        for (const uint32_t offset : f.crop) {
            w.Ue(offset);
        }
    }
    // Taken before the VUI flag and the trailing bits, because the parser has all it needs once
    // cropping is read. Moving this line down would make the truncation test demand too many
    // bytes.
    const size_t requiredBits = w.BitCount();
    w.Flag(false).Trailing(); // vui_parameters_present_flag
    return {NalUnit(7, w.Data()), requiredBits};
}

// 64 deltas that keep every scale non-zero, so the whole list is coded.
std::vector<int> FullList(size_t size)
{
    std::vector<int> deltas(size);
    for (size_t i = 0; i < size; ++i) {
        // Scales start from 8 and go 13, 9, 14, 10 and so on, gaining 1 with each pair. After 64
        // deltas the scale is 40, having never reached 0, which would end the list early.
        deltas[i] = i % 2 == 0 ? 5 : -4;
    }
    return deltas;
}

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
    const BuiltSps sps = Build(c.fields);
    H264Sequence sequence;
    ASSERT_EQ(ParseSequenceParameterSet(sps.nalUnit, sequence), nullptr);
    EXPECT_EQ(sequence.width, c.width);
    EXPECT_EQ(sequence.height, c.height);
    EXPECT_EQ(sequence.profileIdc, c.fields.profile);
    EXPECT_EQ(sequence.levelIdc, c.fields.level);
    // Profiles without the extra fields carry no chroma format, so 4:2:0 is expected whatever the
    // case's field says.
    EXPECT_EQ(sequence.chromaFormatIdc, c.fields.highFields ? c.fields.chromaFormat : 1u);
    EXPECT_EQ(sequence.frameMbsOnly, c.fields.frameMbsOnly);
}

SpsFields High(uint32_t chromaFormat)
{
    SpsFields f;
    // 244, 122 and 100 are High 4:4:4 Predictive, High 4:2:2 and High. A format of 0, or an
    // invalid 4, also gets 100.
    f.profile = chromaFormat == 3 ? 244 : chromaFormat == 2 ? 122 : 100;
    f.level = 40;
    f.highFields = true;
    f.chromaFormat = chromaFormat;
    // 40 by 30 macroblocks is 640x480, the size the cropped cases subtract from.
    f.widthInMacroblocks = 40;
    f.heightInMapUnits = 30;
    return f;
}

// `f` is taken by value, so each case changes its own copy and the whole change fits inside a
// table entry.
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
                                        // 68 rows are 1088 lines; 4:2:0 crops in steps of two, so
                                        // 4 units remove 8 lines.
                                        f.crop = {0, 0, 0, 4};
                                    }),
                               1920, 1080},
                      SizeCase{"High420CropsInChromaPairs",
                               With(High(1),
                                    [](SpsFields& f) {
                                        // Both directions count in twos: 640 - 2 * (1 + 2) = 634
                                        // and 480 - 2 * (3 + 4) = 466. Four different offsets
                                        // reveal a mix-up between the two directions.
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               634, 466},
                      SizeCase{"High422CropsColumnPairsAndSingleLines",
                               With(High(2),
                                    [](SpsFields& f) {
                                        // 4:2:2 halves the chroma width but not its height, so
                                        // columns count in twos and lines singly: 480 - 7 = 473.
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               634, 473},
                      SizeCase{"High444CropsSingleSamples",
                               With(High(3),
                                    [](SpsFields& f) {
                                        f.crop = {1, 2, 3, 4};
                                    }),
                               637, 473},
                      SizeCase{"SeparateColourPlanesCropAsMonochrome",
                               With(High(3),
                                    [](SpsFields& f) {
                                        // With separate planes the crop unit is one sample, though
                                        // field coding still doubles it vertically: 640 - 3 = 637,
                                        // and 15 * 32 - 2 * 7 = 466.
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
                                        // Without chroma a column counts singly and a line twice,
                                        // for field coding: 640 - 1 = 639 and 480 - 2 = 478.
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
                                        // 34 map units of 32 lines are 1088. Chroma and field
                                        // coding each double the vertical unit to 4 lines, so 2
                                        // units remove 8.
                                        f.crop = {0, 0, 0, 2};
                                    }),
                               1920, 1080},
                      SizeCase{
                          "ScalingListsSkipped",
                          With(High(1),
                               [](SpsFields& f) {
                                   // A scale starts at 8, so {-8} reaches 0 at once and {2, 3,
                                   // -13} goes 10, 13, 0. Reading on past a 0, or stopping too
                                   // soon, would misplace the size fields that follow.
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
                                        // Only the last list is present, so a parser that expects
                                        // eight flags instead of twelve would go astray before the
                                        // size.
                                        f.scalingLists = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, FullList(64)};
                                    }),
                               640, 480},
                      SizeCase{"HighBitDepth", With(High(1), [](SpsFields& f) { f.lumaDepth = 2; }), 640, 480},
                      SizeCase{"PictureOrderCountType0",
                               With(SpsFields{},
                                    [](SpsFields& f) {
                                        f.pocType = 0;
                                        // 12 is the largest value allowed; the refusal table tries
                                        // 13.
                                        f.log2MaxPocLsb = 12;
                                    }),
                               320, 240},
                      SizeCase{"PictureOrderCountCycle",
                               With(SpsFields{},
                                    [](SpsFields& f) {
                                        f.pocType = 1;
                                        f.pocCycle = {1, -2, 300};
                                    }),
                               320, 240},
                      // max_num_ref_frames of 2^30 writes thirty zero bits: the parser must
                      // drop the emulation prevention byte that follows them.
                      SizeCase{"EmulationPreventionInside",
                               With(SpsFields{}, [](SpsFields& f) { f.maxReferenceFrames = 1u << 30; }), 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SequenceParameterSet, TheEmulationPreventionCaseReallyHasAPreventionByte)
{
    const Bytes unit = Build(With(SpsFields{}, [](SpsFields& f) { f.maxReferenceFrames = 1u << 30; })).nalUnit;
    bool found = false;
    for (size_t i = 2; i < unit.size(); ++i) {
        // Looks for the bytes 0, 0, 3 in a row. Without this check the size case could pass even
        // if the unit had no prevention byte for the parser to drop.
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
        const BuiltSps sps = Build(fields);
        // The bits are rounded up to bytes. The default SPS has 52, so 7 bytes plus the header
        // make 8; the High one has 639, so 80 plus 1 make 81. Prevention bytes are not counted, so
        // a case that produces them does not belong in this list.
        const size_t neededBytes = 1 + (sps.requiredBits + 7) / 8; // header byte, then the fields
        for (size_t length = 0; length < sps.nalUnit.size(); ++length) {
            H264Sequence sequence;
            const char* problem = ParseSequenceParameterSet(std::span(sps.nalUnit).first(length), sequence);
            if (length < neededBytes) {
                ASSERT_NE(problem, nullptr) << "length " << length;
                EXPECT_STRNE(problem, "") << "length " << length;
                // An empty unit has no header byte to identify it, so it gets a different message,
                // which the refusal table checks.
                if (length > 0) {
                    EXPECT_STREQ(problem, "is cut short (truncated NAL unit)") << "length " << length;
                }
            } else {
                // With the cropping offsets complete, the parser must succeed even if the trailing
                // bits are missing.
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
    // An arbitrary value that no case here produces, so a parser that writes to the result before
    // refusing is noticed.
    sequence.width = 12345;
    const char* problem = ParseSequenceParameterSet(GetParam().nalUnit, sequence);
    ASSERT_NE(problem, nullptr);
    EXPECT_STREQ(problem, GetParam().problem);
    EXPECT_EQ(sequence.width, 12345u) << "a refused SPS leaves the result alone";
}

Bytes BuildWith(SpsFields f, auto change)
{
    return Build(With(std::move(f), change)).nalUnit;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidSequence,
    ::testing::Values(
        InvalidCase{"NotAnSps", NalUnit(8, Bytes{0xCE, 0x3C, 0x80}), "is not a sequence parameter set NAL unit"},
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
                                  // Deltas range from -128 to 127, so 200 is refused at the first
                                  // list.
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
                                  // One entry more than the 255 allowed.
                                  f.pocCycle = std::vector<int>(256, 1);
                              }),
                    "has more than 255 reference frames in its picture order count cycle"},
        InvalidCase{"CroppedAway",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  // 80 + 80 units of two samples are 320, the whole width, leaving
                                  // no columns.
                                  f.crop = {80, 80, 0, 0};
                              }),
                    "crops the whole picture away"},
        InvalidCase{"LargerThanAnyLevel",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  // 1000 * 140 is 140000 macroblocks, just above the 139264 of the
                                  // highest levels.
                                  f.widthInMacroblocks = 1000;
                                  f.heightInMapUnits = 140;
                              }),
                    "gives a frame larger than any level allows"},
        InvalidCase{"HugeWidthDoesNotWrap",
                    BuildWith(SpsFields{},
                              [](SpsFields& f) {
                                  // The count fits in 32 bits, but the width in samples, 16 times
                                  // as much, needs 36. Wrapped to 32 bits it would no longer be
                                  // the true width, so the size has to be refused without relying
                                  // on a wrapped product.
                                  f.widthInMacroblocks = 0xFFFFFFFF;
                                  f.heightInMapUnits = 1;
                              }),
                    "gives a frame larger than any level allows"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

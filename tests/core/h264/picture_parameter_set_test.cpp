/*
 * Builds picture parameter set NAL units from field structs, parses them and checks either the
 * parsed fields or the refusal text. The parser returns nullptr when it accepts a unit and a
 * message when it refuses one. The valid cases use one struct both as input to the builder and as
 * the expected result, so they are round trips. The invalid cases also check that a refusal leaves
 * the caller's struct as it was.
 */
#include "core/h264/picture_parameter_set.h"

#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

struct PpsCase {
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // characters GoogleTest accepts there.
    const char* name;
    PpsFields fields;
};

class PictureParameters : public ::testing::TestWithParam<PpsCase> {};

TEST_P(PictureParameters, GivesTheFieldsSliceHeadersNeed)
{
    const PpsFields& f = GetParam().fields;
    H264PictureParameters picture;
    ASSERT_EQ(ParsePictureParameterSet(PpsUnit(f), picture), nullptr);
    EXPECT_EQ(picture.picParameterSetId, f.id);
    EXPECT_EQ(picture.seqParameterSetId, f.spsId);
    EXPECT_EQ(picture.entropyCodingMode, f.entropyCodingMode);
    EXPECT_EQ(picture.bottomFieldPicOrderInFramePresent, f.bottomFieldPicOrderInFramePresent);
    EXPECT_EQ(picture.numSliceGroups, f.sliceGroups);
    EXPECT_EQ(picture.numRefIdxL0DefaultActive, f.refIdxL0);
    EXPECT_EQ(picture.numRefIdxL1DefaultActive, f.refIdxL1);
    EXPECT_EQ(picture.weightedPred, f.weightedPred);
    EXPECT_EQ(picture.weightedBipredIdc, f.weightedBipredIdc);
    EXPECT_EQ(picture.redundantPicCntPresent, f.redundantPicCntPresent);
}

// Sets the redundant picture flag because the syntax places it after the slice group data. A
// parser that skips the wrong number of bits for a map type then tends to misread that flag. The
// non-zero id likewise differs from a zeroed result.
PpsFields Groups(std::uint32_t groups, std::uint32_t mapType)
{
    return {.id = 3, .sliceGroups = groups, .sliceGroupMapType = mapType, .redundantPicCntPresent = true};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureParameters,
    ::testing::Values(PpsCase{"Defaults", PpsFields{}}, PpsCase{"HighestIds", PpsFields{.id = 255, .spsId = 31}},
                      PpsCase{"CabacBottomFieldOrderAndWeights", PpsFields{.entropyCodingMode = true,
                                                                           .bottomFieldPicOrderInFramePresent = true,
                                                                           .refIdxL0 = 32,
                                                                           .refIdxL1 = 3,
                                                                           .weightedPred = true,
                                                                           .weightedBipredIdc = 2,
                                                                           .transform8x8 = true}},
                      PpsCase{"InterleavedSliceGroups", Groups(4, 0)}, PpsCase{"DispersedSliceGroups", Groups(2, 1)},
                      PpsCase{"ForegroundSliceGroups", Groups(8, 2)}, PpsCase{"BoxOutSliceGroups", Groups(2, 3)},
                      PpsCase{"WipeSliceGroups", Groups(2, 5)}, PpsCase{"ExplicitSliceGroups", Groups(3, 6)}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidPpsCase {
    const char* name;
    Bytes nalUnit;
    const char* problem;
};

class InvalidPictureParameters : public ::testing::TestWithParam<InvalidPpsCase> {};

TEST_P(InvalidPictureParameters, SaysWhatIsWrong)
{
    H264PictureParameters picture;
    // A marker that differs from the ids the cases set themselves (256 and 200), so a partial
    // write would show.
    picture.picParameterSetId = 99;
    EXPECT_STREQ(ParsePictureParameterSet(GetParam().nalUnit, picture), GetParam().problem);
    EXPECT_EQ(picture.picParameterSetId, 99u) << "a refused PPS leaves the result alone";
}

Bytes Cut(Bytes unit, std::size_t bytes)
{
    unit.resize(bytes);
    return unit;
}

// The limits refused here sit one above values accepted earlier: ids 256 and 32 against 255 and
// 31, and 9 slice groups against 8. An empty unit has no header byte to give its type, while the
// one-byte cut keeps the type and so counts as truncated. In the last case the ids 200 and 20 take
// 15 and 9 bits as Exp-Golomb codes, so the 6 bytes kept are the header, three bytes of ids and
// two bytes of what follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidPictureParameters,
    ::testing::Values(
        InvalidPpsCase{"NotAPps", SpsUnit(), "is not a picture parameter set NAL unit"},
        InvalidPpsCase{"Empty", Bytes{}, "is not a picture parameter set NAL unit"},
        InvalidPpsCase{"IdAbove255", PpsUnit({.id = 256}), "has a pic_parameter_set_id above 255"},
        InvalidPpsCase{"SequenceIdAbove31", PpsUnit({.spsId = 32}), "has a seq_parameter_set_id above 31"},
        InvalidPpsCase{"NineSliceGroups", PpsUnit({.sliceGroups = 9}), "has more than 8 slice groups"},
        InvalidPpsCase{"MapType7", PpsUnit({.sliceGroups = 2, .sliceGroupMapType = 7}),
                       "has a slice_group_map_type above 6"},
        InvalidPpsCase{"ThirtyThreeReferences", PpsUnit({.refIdxL1 = 33}),
                       "has more than 32 reference indices in a list"},
        InvalidPpsCase{"WeightedBipredIdc3", PpsUnit({.weightedBipredIdc = 3}), "has a weighted_bipred_idc of 3"},
        InvalidPpsCase{"HeaderOnly", Cut(PpsUnit(), 1), "is cut short (truncated NAL unit)"},
        InvalidPpsCase{"CutBeforeTheRedundantPictureFlag", Cut(PpsUnit({.id = 200, .spsId = 20}), 6),
                       "is cut short (truncated NAL unit)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

/*
 * Builds slice NAL units, parses their headers against stored parameter sets and checks the fields
 * or the refusal text. The layout of a slice header depends on both parameter sets, so the builder
 * and the parser must be given matching ones. The valid cases run twice: once to compare the
 * fields, and once to try the shorter prefixes of the unit. The last test stores sets one after
 * another, to show that references are followed when a slice is parsed and not when a set is
 * stored.
 */
#include "core/h264/slice_header.h"

#include "core/h264/picture_parameter_set.h"
#include "core/h264/sequence_parameter_set.h"
#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvelle::test {
namespace {

// The parameter sets of a case, parsed and stored as a reader would.
std::unique_ptr<H264ParameterSets> StoreOf(const SpsFields& spsFields, const PpsFields& ppsFields)
{
    auto sets = std::make_unique<H264ParameterSets>();
    H264Sequence sequence;
    H264PictureParameters picture;
    // EXPECT is needed here because GoogleTest's ASSERT macros only work in functions that return
    // void.
    EXPECT_EQ(ParseSequenceParameterSet(SpsUnit(spsFields), sequence), nullptr);
    EXPECT_EQ(ParsePictureParameterSet(PpsUnit(ppsFields), picture), nullptr);
    sets->Store(sequence);
    sets->Store(picture);
    return sets;
}

struct SliceCase {
    const char* name;
    SpsFields sps;
    PpsFields pps;
    SliceFields slice;
    // The expected result, true for the cases whose marking includes operation 5, which unmarks
    // all reference pictures.
    bool memoryManagementReset = false;
};

class SliceHeader : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceHeader, GivesTheFieldsAsWritten)
{
    const SliceCase& c = GetParam();
    const auto sets = StoreOf(c.sps, c.pps);
    H264SliceHeader header;
    ASSERT_EQ(ParseSliceHeader(SliceUnit(c.slice, c.sps, c.pps), *sets, header), nullptr);
    EXPECT_EQ(header.nalUnitType, static_cast<NalUnitType>(c.slice.nalType));
    EXPECT_EQ(header.nalRefIdc, c.slice.referenceIdc);
    EXPECT_EQ(header.firstMbInSlice, c.slice.firstMbInSlice);
    EXPECT_EQ(header.sliceType, static_cast<SliceType>(c.slice.sliceType % 5));
    EXPECT_EQ(header.picParameterSetId, c.slice.ppsId);
    EXPECT_EQ(header.colourPlaneId, c.slice.colourPlaneId);
    EXPECT_EQ(header.frameNum, c.slice.frameNum);
    EXPECT_EQ(header.fieldPic, c.slice.fieldPic);
    EXPECT_EQ(header.bottomField, c.slice.bottomField);
    EXPECT_EQ(header.idrPicId, c.slice.idrPicId);
    EXPECT_EQ(header.picOrderCntLsb, c.slice.pocLsb);
    EXPECT_EQ(header.deltaPicOrderCntBottom, c.slice.deltaPocBottom);
    EXPECT_EQ(header.deltaPicOrderCnt, c.slice.deltaPoc);
    EXPECT_EQ(header.memoryManagementReset, c.memoryManagementReset);
}

// The bytes of `unit` (header byte, then the payload with its emulation
// prevention bytes) that carry the first `payloadBytes` of its payload.
std::size_t UnitBytesCarrying(const Bytes& unit, std::size_t payloadBytes)
{
    std::size_t length = 1;
    int zeros = 0;
    // The step also runs after `continue`, so a prevention byte adds to the length but not to the
    // payload count. For a header followed by 0, 0, 3, 1, asking for 3 payload bytes returns 5.
    // The unit must hold the payload asked for, as nothing else ends the loop.
    for (std::size_t carried = 0; carried < payloadBytes; ++length) {
        if (zeros >= 2 && unit[length] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[length] == 0 ? zeros + 1 : 0;
        ++carried;
    }
    return length;
}

TEST_P(SliceHeader, EveryPrefixShortOfTheMarkingIsCutShort)
{
    const SliceCase& c = GetParam();
    const auto sets = StoreOf(c.sps, c.pps);
    const BuiltSlice slice = BuildSlice(c.slice, c.sps, c.pps);
    // The header length is in bits of payload, so it is rounded up to bytes and then mapped to a
    // position in the unit, where prevention bytes may have been added.
    const std::size_t neededBytes = UnitBytesCarrying(slice.nalUnit, (slice.headerBits + 7) / 8);
    // Starts at 1 because an empty unit is refused for its type and not as cut short.
    for (std::size_t length = 1; length < neededBytes; ++length) {
        H264SliceHeader header;
        EXPECT_STREQ(ParseSliceHeader(std::span(slice.nalUnit).first(length), *sets, header),
                     "is cut short (truncated NAL unit)")
            << "length " << length;
    }
    H264SliceHeader header;
    // The exact length must be enough, which shows that the parser reads nothing beyond the
    // reference marking.
    EXPECT_EQ(ParseSliceHeader(std::span(slice.nalUnit).first(neededBytes), *sets, header), nullptr);
}

// Both lengths are coded minus 4, so frame_num takes 6 bits and the order count's low bits take 7,
// up to the 127 used below. The cycle matters only for type 1.
SpsFields PocType(std::uint32_t type)
{
    return {.log2MaxFrameNum = 2, .pocType = type, .log2MaxPocLsb = 3, .pocCycle = {2, 4}};
}

// Allowing fields adds the field flags to the slice header. The 8 map units are two macroblock
// rows each.
SpsFields Fields(std::uint32_t pocType)
{
    SpsFields sps = PocType(pocType);
    sps.frameMbsOnly = false;
    sps.heightInMapUnits = 8;
    return sps;
}

// The bottom delta is coded only for a frame and only when the picture parameter set asks for it,
// so the bottom field case expects 0 despite the flag. The same flag decides whether type 1
// carries a second delta. Operation 5 in the marking gives a reset, and the list 1, 2, 3, 4, 6
// does not. The B slice overrides its reference counts to 32 and 5, so the parser must step over
// weights for all 37 entries before it can find the marking. The monochrome case has no chroma
// weights to skip.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliceHeader,
    ::testing::Values(
        SliceCase{"BaselinePSlice", SpsFields{}, PpsFields{}, SliceFields{.firstMbInSlice = 120, .frameNum = 9}},
        SliceCase{"IdrWithItsId", PocType(0), PpsFields{},
                  SliceFields{.nalType = 5, .referenceIdc = 3, .sliceType = 7, .idrPicId = 65535, .pocLsb = 127}},
        SliceCase{"LongestFrameNumberAndLsb", SpsFields{.log2MaxFrameNum = 12, .pocType = 0, .log2MaxPocLsb = 12},
                  PpsFields{}, SliceFields{.frameNum = 65535, .pocLsb = 65535}},
        SliceCase{"BottomDeltaOfAFrame", PocType(0), PpsFields{.bottomFieldPicOrderInFramePresent = true},
                  SliceFields{.pocLsb = 6, .deltaPocBottom = -3}},
        SliceCase{"BottomFieldCarriesNoBottomDelta", Fields(0), PpsFields{.bottomFieldPicOrderInFramePresent = true},
                  SliceFields{.fieldPic = true, .bottomField = true, .pocLsb = 7}},
        SliceCase{"TopFieldOfAFieldStream", Fields(0), PpsFields{}, SliceFields{.fieldPic = true, .pocLsb = 2}},
        SliceCase{"FrameOfAFieldStream", Fields(0), PpsFields{.bottomFieldPicOrderInFramePresent = true},
                  SliceFields{.pocLsb = 4, .deltaPocBottom = 1}},
        SliceCase{"PictureOrderCountDeltas", PocType(1), PpsFields{.bottomFieldPicOrderInFramePresent = true},
                  SliceFields{.deltaPoc = {-2147483647, 2147483647}}},
        SliceCase{"PictureOrderCountDeltaOfAFrameOnly", PocType(1), PpsFields{}, SliceFields{.deltaPoc = {5, 0}}},
        SliceCase{"DeltasAlwaysZero", SpsFields{.pocType = 1, .deltaPicOrderAlwaysZero = true, .pocCycle = {2}},
                  PpsFields{}, SliceFields{.frameNum = 3}},
        SliceCase{"SeparateColourPlane",
                  SpsFields{.profile = 244, .highFields = true, .chromaFormat = 3, .separatePlanes = true}, PpsFields{},
                  SliceFields{.colourPlaneId = 2, .frameNum = 1}},
        SliceCase{"OtherParameterSetIds", SpsFields{.id = 31}, PpsFields{.id = 255, .spsId = 31},
                  SliceFields{.sliceType = kSliceI, .ppsId = 255}},
        SliceCase{"NonReferencePictureHasNoMarking", SpsFields{}, PpsFields{},
                  SliceFields{.referenceIdc = 0, .sliceType = kSliceB, .frameNum = 2}},
        SliceCase{"DataPartitionA", SpsFields{}, PpsFields{}, SliceFields{.nalType = 2, .frameNum = 4}},
        SliceCase{"MarkingThatUnmarksAll", PocType(0), PpsFields{},
                  SliceFields{.frameNum = 1, .pocLsb = 2, .memoryOperations = {1, 5}}, true},
        SliceCase{"MarkingWithoutUnmarkingAll", PocType(0), PpsFields{},
                  SliceFields{.frameNum = 1, .memoryOperations = {1, 2, 3, 4, 6}}},
        SliceCase{"BSliceWithEverythingBeforeTheMarking", PocType(0),
                  PpsFields{.refIdxL0 = 2, .refIdxL1 = 2, .weightedBipredIdc = 1, .redundantPicCntPresent = true},
                  SliceFields{.sliceType = kSliceB,
                              .pocLsb = 3,
                              .refIdxOverride = std::pair{32u, 5u},
                              .listModifications = {0, 1, 2},
                              .memoryOperations = {5}},
                  true},
        SliceCase{"WeightedPSliceOfMonochrome",
                  SpsFields{.profile = 100, .highFields = true, .chromaFormat = 0, .pocType = 0},
                  PpsFields{.refIdxL0 = 3, .weightedPred = true},
                  SliceFields{.sliceType = kSliceP + 5, .listModifications = {2}, .memoryOperations = {6}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidSliceCase {
    const char* name;
    Bytes nalUnit;
    const char* problem;
};

class InvalidSliceHeader : public ::testing::TestWithParam<InvalidSliceCase> {};

TEST_P(InvalidSliceHeader, SaysWhatIsWrong)
{
    // Only picture parameter set 0 is stored, which leaves id 4 unknown to the case that refers to
    // it.
    const auto sets = StoreOf(SpsFields{}, PpsFields{.spsId = 0});
    H264SliceHeader header;
    // A marker no case encodes, so an early write would show.
    header.frameNum = 77;
    EXPECT_STREQ(ParseSliceHeader(GetParam().nalUnit, *sets, header), GetParam().problem);
    EXPECT_EQ(header.frameNum, 77u) << "a refused header leaves the result alone";
}

// The type is checked first, so an SPS, an extension slice and an empty unit share one message.
// The last four values are one above their limits or name a set that was not stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidSliceHeader,
    ::testing::Values(
        InvalidSliceCase{"NotASlice", SpsUnit(), "is not that of a slice NAL unit"},
        InvalidSliceCase{"SliceExtension", SliceUnit(SliceFields{.nalType = 20}), "is not that of a slice NAL unit"},
        InvalidSliceCase{"Empty", Bytes{}, "is not that of a slice NAL unit"},
        InvalidSliceCase{"SliceType10", SliceUnit(SliceFields{.sliceType = 10}), "has a slice_type above 9"},
        InvalidSliceCase{"UnknownPictureParameterSet", SliceUnit(SliceFields{.ppsId = 4}),
                         "refers to a picture parameter set that the stream has not given"},
        InvalidSliceCase{"ListModification4", SliceUnit(SliceFields{.listModifications = {4}}),
                         "has a modification_of_pic_nums_idc above 3"},
        InvalidSliceCase{"MemoryOperation7", SliceUnit(SliceFields{.memoryOperations = {7}}),
                         "has a memory_management_control_operation above 6"},
        InvalidSliceCase{"ThirtyThreeReferences", SliceUnit(SliceFields{.refIdxOverride = std::pair{33u, 1u}}),
                         "has more than 32 reference indices in a list"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliceHeaderSets, RefersToTheSequenceOfItsPictureParameterSet)
{
    H264ParameterSets sets;
    H264PictureParameters picture;
    ASSERT_EQ(ParsePictureParameterSet(PpsUnit({.id = 1, .spsId = 2}), picture), nullptr);
    // Stored before the sequence it names, which must be allowed. The gap is reported only once a
    // slice needs it.
    sets.Store(picture);
    H264SliceHeader header;
    const Bytes slice = SliceUnit(SliceFields{.ppsId = 1});
    EXPECT_STREQ(ParseSliceHeader(slice, sets, header),
                 "refers to a sequence parameter set that the stream has not given");

    // A later set of the same id replaces the first: frame_num now takes 16 bits.
    H264Sequence sequence;
    ASSERT_EQ(ParseSequenceParameterSet(SpsUnit({.id = 2}), sequence), nullptr);
    sets.Store(sequence);
    // With the default sequence frame_num takes 4 bits, enough for 5.
    ASSERT_EQ(ParseSliceHeader(SliceUnit(SliceFields{.ppsId = 1, .frameNum = 5}), sets, header), nullptr);
    EXPECT_EQ(header.frameNum, 5u);
    ASSERT_EQ(ParseSequenceParameterSet(SpsUnit({.id = 2, .log2MaxFrameNum = 12}), sequence), nullptr);
    sets.Store(sequence);
    const SpsFields longer{.id = 2, .log2MaxFrameNum = 12};
    // The builder gets the same fields as the stored sets, so it writes 16 bits for 40000. A
    // parser still using the old 4-bit length would read a different number. The picture parameter
    // set is not stored again, as it refers to the sequence by id.
    ASSERT_EQ(ParseSliceHeader(SliceUnit(SliceFields{.ppsId = 1, .frameNum = 40000}, longer, {.id = 1, .spsId = 2}),
                               sets, header),
              nullptr);
    EXPECT_EQ(header.frameNum, 40000u);
}

} // namespace
} // namespace orvelle::test

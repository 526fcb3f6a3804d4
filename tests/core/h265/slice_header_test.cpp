// HEVC NAL unit headers and slice segment headers on hand-built units: the
// fields up to slice_pic_order_cnt_lsb as the parameter sets shape them, and
// the units they refuse.
#include "core/h265/slice_header.h"
#include "tests/core/h265/bitstream_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvelle::test {
namespace {

using h265::SliceContext;
using h265::SliceFields;
using h265::SliceUnit;

// The two bytes are read as one bit that must be 0, six bits of type, six of layer id and three of
// temporal id plus one. 0x4B 0x33 is 0 100101 100110 011, so type 37, layer 38 and, from 3,
// temporal id 2. The layer id straddles the bytes, which is why both have odd values here.
TEST(H265NalHeader, ReadsTypeLayerAndTemporalId)
{
    const auto header = ReadH265NalHeader(Bytes{0x4B, 0x33});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, H265NalUnitType::EndOfBitstream);
    EXPECT_EQ(header->layerId, 38u);
    EXPECT_EQ(header->temporalId, 2u);
    EXPECT_FALSE(ReadH265NalHeader(Bytes{0xC0, 0x01})) << "forbidden_zero_bit";
    // The three low bits hold the temporal id plus one, so 0 there would stand for an id of -1.
    EXPECT_FALSE(ReadH265NalHeader(Bytes{0x40, 0x00})) << "nuh_temporal_id_plus1 of 0";
    EXPECT_FALSE(ReadH265NalHeader(Bytes{0x40})) << "one byte";
}

// Which units begin an access unit when they follow a picture, and which
// belong to the picture before them.
TEST(H265NalUnitType, TellsTheUnitsThatOpenAnAccessUnit)
{
    // The bare numbers are the ends of ranges of types. 44 opens an access unit and 45 does not,
    // 47 does not and 48 does, 55 does and 56 does not, so a bound moved by one shows up here or
    // in the loop below.
    for (const int type : {h265::Vps, h265::Sps, h265::Pps, h265::Delimiter, h265::PrefixSei, 41, 44, 48, 55}) {
        EXPECT_TRUE(OpensAccessUnit(static_cast<H265NalUnitType>(type))) << type;
    }
    // A slice type is false here because the type alone cannot tell whether the slice begins a new
    // picture or continues the last one.
    for (const int type : {h265::SuffixSei, h265::EndOfSequence, 37, 38, 45, 47, 56, 63, h265::TrailR, h265::Cra}) {
        EXPECT_FALSE(OpensAccessUnit(static_cast<H265NalUnitType>(type))) << type;
    }
}

class H265SliceHeaders : public testing::Test {
protected:
    // Each test begins with the default SPS and PPS stored. Tests that need other sets store them
    // as well, under ids of their own.
    void SetUp() override
    {
        Store(h265::SpsFields{});
        Store(h265::PpsFields{});
    }
    // Runs the built unit through the real parser, so the slice tests rest on sets as the parser
    // gives them. A null result means that the unit was accepted. A failed assertion leaves this
    // helper, not the test that called it.
    void Store(const h265::SpsFields& fields)
    {
        H265Sequence sequence;
        ASSERT_EQ(ParseSequenceParameterSet(h265::SpsUnit(fields), sequence), nullptr);
        sets->Store(sequence);
    }
    void Store(const h265::PpsFields& fields)
    {
        H265PictureParameters picture;
        ASSERT_EQ(ParsePictureParameterSet(h265::PpsUnit(fields), picture), nullptr);
        sets->Store(picture);
    }
    // The context has to agree with the PPS that the slice names, since it tells the builder which
    // optional fields to write. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    H265SliceHeader Parsed(const SliceFields& fields, const SliceContext& context = {})
    {
        H265SliceHeader header;
        EXPECT_EQ(ParseSliceSegmentHeader(SliceUnit(fields, context), *sets, header), nullptr);
        return header;
    }

    std::unique_ptr<H265ParameterSets> sets = std::make_unique<H265ParameterSets>();
};

TEST_F(H265SliceHeaders, AnIdrPicturesFirstSegmentCodesNoLsbs)
{
    const H265SliceHeader header = Parsed({.type = h265::IdrWithRadl, .sliceType = h265::SliceI});
    EXPECT_EQ(header.nalUnitType, H265NalUnitType::IdrWithRadl);
    EXPECT_TRUE(header.firstSliceSegmentInPic);
    EXPECT_EQ(header.sliceType, H265SliceType::I);
    EXPECT_EQ(header.picOrderCntLsb, 0u);
}

TEST_F(H265SliceHeaders, ALaterSegmentGivesItsAddressInTheBitsThePictureNeeds)
{
    // Address 19 is the last one the default picture has, as 20 is refused further down. Twenty
    // addresses take five bits. A wrong width would shift the slice type and the LSBs that follow.
    const H265SliceHeader header = Parsed({.type = h265::TrailN,
                                           .temporalIdPlus1 = 3,
                                           .first = false,
                                           .address = 19,
                                           .sliceType = h265::SliceB,
                                           .pocLsb = 201});
    EXPECT_FALSE(header.firstSliceSegmentInPic);
    EXPECT_EQ(header.sliceSegmentAddress, 19u);
    EXPECT_EQ(header.temporalId, 2u);
    EXPECT_EQ(header.sliceType, H265SliceType::B);
    EXPECT_EQ(header.picOrderCntLsb, 201u);
}

TEST_F(H265SliceHeaders, FollowsWhatThePictureParameterSetAdds)
{
    Store(h265::PpsFields{.id = 5, .dependentSlices = true, .outputFlag = true, .extraBits = 2});
    const SliceContext context{.extraBits = 2, .dependentSlices = true, .outputFlag = true};
    // A CRA picture is an IRAP picture but not an IDR one, so its LSBs are coded. They come after
    // the extra bits, the slice type and the output flag, so 77 is read right if each of those
    // took its proper width.
    const H265SliceHeader independent =
        Parsed({.type = h265::Cra, .ppsId = 5, .sliceType = h265::SliceI, .output = false, .pocLsb = 77}, context);
    EXPECT_FALSE(independent.picOutput);
    EXPECT_EQ(independent.picOrderCntLsb, 77u);
    // A dependent segment carries nothing after its address.
    const H265SliceHeader dependent =
        Parsed({.type = h265::Cra, .first = false, .ppsId = 5, .dependent = true, .address = 7}, context);
    EXPECT_TRUE(dependent.dependentSliceSegment);
    EXPECT_EQ(dependent.sliceSegmentAddress, 7u);
    EXPECT_EQ(dependent.picOrderCntLsb, 0u);
}

TEST_F(H265SliceHeaders, ReadsTheColourPlaneOfSeparatelyCodedPlanes)
{
    Store(h265::SpsFields{.id = 2, .chromaFormat = 3, .separatePlanes = true, .log2MaxPocLsbMinus4 = 0});
    Store(h265::PpsFields{.id = 3, .spsId = 2});
    // After the slice type: colour_plane_id 2, then the four LSBs.
    BitWriter w;
    // The fields are the first segment flag, PPS id 3, the slice type, the plane and the LSBs,
    // four bits wide because the SPS sets log2MaxPocLsbMinus4 to 0. The byte 0x5A merely gives the
    // header something to be followed by.
    w.Flag(true).Ue(3).Ue(h265::SliceP).Bits(2, 2).Bits(5, 4).Bits(0x5A, 8).Trailing();
    H265SliceHeader header;
    ASSERT_EQ(ParseSliceSegmentHeader(h265::NalUnit(h265::TrailR, w.Data()), *sets, header), nullptr);
    EXPECT_EQ(header.colourPlaneId, 2u);
    EXPECT_EQ(header.picOrderCntLsb, 5u);
}

struct SliceRefusal {
    const char* name;
    Bytes unit;
    std::string problem;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, beside the one that H265SliceHeaders derives from.
class H265SliceRefusals : public H265SliceHeaders, public testing::WithParamInterface<SliceRefusal> {};

TEST_P(H265SliceRefusals, RefusesTheSegmentAndChangesNothing)
{
    H265SliceHeader header;
    // A marker that no unit here codes: if the parser stored fields before refusing the unit, the
    // 9 would be gone.
    header.picParameterSetId = 9;
    EXPECT_EQ(ParseSliceSegmentHeader(GetParam().unit, *sets, header), GetParam().problem);
    EXPECT_EQ(header.picParameterSetId, 9u);
}

Bytes CutAfter(Bytes unit, std::size_t keep)
{
    unit.resize(keep);
    return unit;
}

// The values sit just past the limits: address 20 follows the last valid 19, and slice type 3
// follows 2. The cut unit keeps its two header bytes and one more, which cannot hold the leading
// fields and all the LSBs of 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Units, H265SliceRefusals,
    testing::Values(
        SliceRefusal{"UnknownPictureParameterSet", SliceUnit({.ppsId = 4}),
                     "refers to a parameter set that the stream has not given"},
        SliceRefusal{"AddressBeyondThePicture", SliceUnit({.type = h265::TrailR, .first = false, .address = 20}),
                     "has a slice_segment_address beyond its picture"},
        SliceRefusal{"SliceTypeAbove2", SliceUnit({.type = h265::TrailR, .sliceType = 3}), "has a slice_type above 2"},
        SliceRefusal{"NotASlice", h265::PpsUnit(), "is not in a slice segment NAL unit"},
        SliceRefusal{"CutInTheLsbs",
                     CutAfter(SliceUnit({.type = h265::TrailR, .sliceType = h265::SliceP, .pocLsb = 0xFF}), 3),
                     "is cut short (truncated NAL unit)"}),
    [](const testing::TestParamInfo<SliceRefusal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

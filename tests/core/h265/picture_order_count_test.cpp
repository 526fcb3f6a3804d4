// HEVC picture order counts, and the leading pictures that cannot be
// decoded, on sequences of pictures given by their NAL unit types, temporal
// ids and LSBs: wraps either way, the pictures that the MSBs follow and
// those they do not, and the IRAP pictures that begin anew.
#include "core/h265/picture_order_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

struct Picture {
    H265NalUnitType type;
    std::uint32_t lsb;
    std::uint8_t temporalId = 0;
    bool endsSequenceBefore = false; // an end of sequence unit comes before it
};

struct Expected {
    std::int64_t count;
    bool beginsPeriod = false;
};

struct CountCase {
    const char* name;
    std::vector<Picture> pictures;
    std::vector<Expected> expected;
};

using Type = H265NalUnitType;

class H265PictureOrderCounts : public testing::TestWithParam<CountCase> {};

TEST_P(H265PictureOrderCounts, CountsEachPicture)
{
    H265Sequence sequence;
    sequence.log2MaxPicOrderCntLsb = 4; // LSBs wrap at 16
    H265PictureOrderCounter counter;
    const CountCase& row = GetParam();
    ASSERT_EQ(row.pictures.size(), row.expected.size());
    for (std::size_t i = 0; i < row.pictures.size(); ++i) {
        const Picture& picture = row.pictures[i];
        if (picture.endsSequenceBefore) {
            counter.EndSequence();
        }
        H265SliceHeader slice;
        slice.nalUnitType = picture.type;
        slice.temporalId = picture.temporalId;
        slice.firstSliceSegmentInPic = true;
        slice.picOrderCntLsb = IsIdr(picture.type) ? 0 : picture.lsb;
        H265PictureOrder order;
        ASSERT_EQ(counter.Count(slice, sequence, order), nullptr);
        EXPECT_EQ(order.picture, row.expected[i].count) << "picture " << i;
        EXPECT_EQ(order.beginsPeriod, row.expected[i].beginsPeriod) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, H265PictureOrderCounts,
    testing::Values(
        CountCase{
            "LsbsWrapForward",
            {{Type::IdrWithRadl, 0}, {Type::TrailR, 7}, {Type::TrailR, 14}, {Type::TrailR, 5}, {Type::TrailR, 12}},
            {{0, true}, {7}, {14}, {21}, {28}}},
        // A B-picture shown before the wrap, decoded after it.
        CountCase{"APictureBeforeTheWrapDecodedAfterIt",
                  {{Type::Cra, 14}, {Type::TrailR, 2}, {Type::TrailN, 15}, {Type::TrailR, 6}},
                  {{14, true}, {18}, {15}, {22}}},
        // Non-reference, leading and higher-layer pictures leave the MSBs
        // where the last picture of layer 0 put them.
        CountCase{"OnlyReferencePicturesOfLayer0CarryTheMsbs",
                  {{Type::IdrWithRadl, 0},
                   {Type::TrailR, 6},
                   {Type::TrailN, 13},
                   {Type::TrailR, 11, 1},
                   {Type::RadlR, 12},
                   {Type::TrailR, 1}},
                  {{0, true}, {6}, {13}, {11}, {12}, {1}}},
        CountCase{"IdrAndBlaPicturesBeginAnew",
                  {{Type::IdrWithRadl, 0},
                   {Type::TrailR, 7},
                   {Type::BlaWithRadl, 3},
                   {Type::TrailR, 4},
                   {Type::IdrWithoutLeadingPictures, 0}},
                  {{0, true}, {7}, {3, true}, {4}, {0, true}}},
        CountCase{"ACraPictureBeginsAnewOnlyFirstOrAfterAnEndOfSequence",
                  {{Type::Cra, 8}, {Type::TrailR, 12}, {Type::Cra, 1}, {Type::Cra, 3, 0, true}},
                  {{8, true}, {12}, {17}, {3, true}}}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(H265PictureOrderCounter, RefusesASegmentThatDoesNotBeginItsPicture)
{
    H265PictureOrderCounter counter;
    H265SliceHeader slice;
    slice.firstSliceSegmentInPic = false;
    H265PictureOrder order{.picture = 42};
    EXPECT_STREQ(counter.Count(slice, H265Sequence{}, order), "begins with a slice segment that is not its first");
    EXPECT_EQ(order.picture, 42);
}

struct Unit {
    H265NalUnitType type;
    bool firstSegment = true;
    bool endsSequenceBefore = false;
    bool skipped = false;
};

TEST(H265UndecodableLeadingPictures, SkipsTheRaslPicturesOfThePicturesThatBeginAnew)
{
    const std::vector<Unit> units = {
        // Trailing pictures before any IRAP picture are kept.
        {Type::TrailR},
        {Type::Cra},
        {Type::RaslN, true, false, true},
        // Another segment of the starting CRA picture changes nothing.
        {Type::RaslR, false, false, true},
        {Type::RadlN},
        {Type::TrailR},
        {Type::Cra},
        {Type::Cra, false},
        {Type::RaslN},
        {Type::BlaWithLeadingPictures},
        {Type::RaslR, true, false, true},
        {Type::Cra},
        {Type::RaslN},
        {Type::Cra, true, true},
        {Type::RaslN, true, false, true},
        {Type::IdrWithRadl},
        {Type::TrailN},
    };
    H265UndecodableLeadingPictures leading;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].endsSequenceBefore) {
            leading.EndSequence();
        }
        EXPECT_EQ(leading.Skips(units[i].type, units[i].firstSegment), units[i].skipped) << "unit " << i;
    }
}

} // namespace
} // namespace orvelle::test

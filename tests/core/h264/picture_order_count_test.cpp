/*
 * Feeds sequences of pictures to a PictureOrderCounter and compares the counts it gives with
 * worked-out values. Each case holds an SPS, a PPS and its pictures in decoding order; a slice is
 * parsed from its fields, then counted together with the sequence it belongs to. The counter
 * carries state from one picture to the next, so the order within a case matters and each case
 * starts with a new Counter. Two further tests look at the separate field counts of a frame and at
 * counts too large for 64 bits.
 */
#include "core/h264/picture_order_count.h"

#include "tests/core/h264/bitstream_builder.h"
#include "tests/core/h264/slice_source.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvelle::test {
namespace {

// A picture of a case: its first slice as written, and the counts it must get.
struct Picture {
    SliceFields slice;
    std::int64_t picture = 0;
    // True in the cases for IDR pictures and for pictures with a memory reset, where counting
    // starts anew. The count itself need not be 0 there: an IDR picture with lsb 2 has count 2.
    bool beginsPeriod = false;
};

struct CountCase {
    const char* name;
    SpsFields sps;
    PpsFields pps;
    std::vector<Picture> pictures;
};

// Sets the delta for both count types, since BuildSlice writes deltaPocBottom for type 0 and
// deltaPoc[1] for type 1. Either is written only for a frame, and only if the PPS has
// bottomFieldPicOrderInFramePresent; otherwise the delta is silently left out of the slice.
SliceFields WithBottomDelta(SliceFields slice, std::int32_t delta)
{
    slice.deltaPocBottom = delta;
    slice.deltaPoc[1] = delta;
    return slice;
}

// The counter, and the stream whose slices it counts.
struct Counter {
    Counter(const SpsFields& sps, const PpsFields& pps) : slices(sps, pps) {}

    SliceSource slices;
    PictureOrderCounter counter;
};

class PictureOrderCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(PictureOrderCount, FollowsEachPictureInDecodingOrder)
{
    const CountCase& c = GetParam();
    Counter counting(c.sps, c.pps);
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
        // A new result for each picture, so that a value left from the one before cannot satisfy
        // the checks.
        H264PictureOrder order;
        // Stops the case at the first refusal, because the later counts build on this picture.
        ASSERT_EQ(counting.counter.Count(counting.slices.Parse(c.pictures[i].slice), counting.slices.Sequence(), order),
                  nullptr);
        EXPECT_EQ(order.picture, c.pictures[i].picture) << "picture " << i;
        EXPECT_EQ(order.beginsPeriod, c.pictures[i].beginsPeriod) << "picture " << i;
    }
}

// The argument is the coded value, four less than the number of bits: 0 gives 16 lsb values and 2
// gives 64. A jump of half that range or more is taken as a wrap.
SpsFields LsbType(std::uint32_t log2MaxPocLsbMinus4 = 0)
{
    return {.profile = 77, .pocType = 0, .log2MaxPocLsb = log2MaxPocLsbMinus4};
}
// Leaves deltaPicOrderAlwaysZero false, so that BuildSlice writes the slice's own delta. The
// top-to-bottom offset of 1 is what puts a bottom field one count after its top field in the field
// case.
SpsFields CycleType(std::vector<int> cycle)
{
    return {.profile = 77,
            .pocType = 1,
            .offsetForNonRefPic = -3,
            .offsetForTopToBottomField = 1,
            .pocCycle = std::move(cycle)};
}
// Counts here come from frame_num alone: twice the unwrapped number, less one for a non-reference
// picture. Frame 2 thus gives 4 as a reference and 3 otherwise.
SpsFields FrameNumType(bool gaps = false)
{
    return {.pocType = 2, .gaps = gaps};
}
// With frameMbsOnly false, BuildSlice writes field_pic_flag, without which Top and Bottom could
// not be coded. A map unit then covers two macroblock rows, so 8 units make 16 rows.
SpsFields Interlaced(SpsFields sps)
{
    sps.frameMbsOnly = false;
    sps.heightInMapUnits = 8;
    return sps;
}

// In LsbWrapsForwardAndBack, lsb 2 after reference lsb 12 falls by 10, at least half of 16, so the
// msb rises to 16 and the count is 18. Lsb 14 then lies 12 above that reference's 2, so the msb
// steps back to 0 and the count is 14. That picture is no reference, so the next lsb 0 is again
// measured from 2 and gives 16. In ExpectedDeltaCycle, frame 3 is one full cycle of 6 plus 4,
// which is 10; a non-reference frame 3 takes the sum up to frame 2, less 3, which is 3.
INSTANTIATE_TEST_SUITE_P(
    Types, PictureOrderCount,
    ::testing::Values(
        // I P B B as an encoder with B-frames writes them: two counts a frame.
        CountCase{"LsbOfReorderedFrames",
                  LsbType(2),
                  {},
                  {{Idr(), 0, true}, {Reference(1, 6), 6}, {NonReference(2, 2), 2}, {NonReference(2, 4), 4}}},
        // With 16 values of lsb, the msb follows the previous reference
        // picture's lsb across each wrap, either way.
        CountCase{"LsbWrapsForwardAndBack",
                  LsbType(),
                  {},
                  {{Idr(), 0, true},
                   {Reference(1, 6), 6},
                   {NonReference(2, 2), 2},
                   {Reference(2, 12), 12},
                   {NonReference(3, 8), 8},
                   {Reference(3, 2), 18},
                   {NonReference(4, 14), 14},
                   {NonReference(4, 0), 16},
                   {Reference(4, 8), 24},
                   {Reference(5, 14), 30},
                   {Reference(6, 4), 36}}},
        // A frame's count is the lower of its fields' counts.
        CountCase{"LsbWithTheBottomFieldsDelta",
                  Interlaced(LsbType(2)),
                  {.bottomFieldPicOrderInFramePresent = true},
                  {{WithBottomDelta(Idr(), 1), 0, true},
                   {WithBottomDelta(Reference(1, 8), -1), 7},
                   {WithBottomDelta(NonReference(2, 4), 1), 4}}},
        CountCase{"LsbOfFields",
                  Interlaced(LsbType(2)),
                  {},
                  {{Top(Idr()), 0, true},
                   {Bottom(Reference(0, 1)), 1},
                   {Top(Reference(1, 8)), 8},
                   {Bottom(Reference(1, 9)), 9}}},
        CountCase{"LsbAfterAnIdrInTheMiddle",
                  LsbType(2),
                  {},
                  {{Idr(), 0, true},
                   {Reference(1, 4), 4},
                   {Reference(2, 8), 8},
                   {Idr(2), 2, true},
                   {Reference(1, 6), 6},
                   {NonReference(2, 4), 4}}},
        // After a reset the picture counts as 0, and the next pictures count
        // from its top field's count after the reset.
        CountCase{"LsbAfterAMemoryReset",
                  LsbType(2),
                  {},
                  {{Idr(), 0, true},
                   {Reference(1, 4), 4},
                   {Resetting(Reference(2, 8)), 0, true},
                   {Reference(1, 4), 4},
                   {NonReference(2, 2), 2}}},
        CountCase{"LsbAfterAResetOfAFrameWhoseBottomFieldCameFirst",
                  Interlaced(LsbType(2)),
                  {.bottomFieldPicOrderInFramePresent = true},
                  {{Idr(), 0, true}, {WithBottomDelta(Resetting(Reference(1, 8)), -1), 0, true}, {Reference(1, 3), 3}}},
        // offset_for_ref_frame 4 and 2 in turn, -3 for non-reference pictures,
        // and the slice's own delta on top.
        CountCase{"ExpectedDeltaCycle",
                  CycleType({4, 2}),
                  {},
                  {{Idr(), 0, true},
                   {Reference(1), 4},
                   {Reference(2), 6},
                   {NonReference(3), 3},
                   {NonReference(3, 0, 1), 4},
                   {Reference(3), 10},
                   {Reference(4, 0, -1), 11}}},
        // frame_num wraps at 16: the offset keeps the counts rising.
        CountCase{"ExpectedDeltaCycleAcrossTheFrameNumWrap",
                  CycleType({2}),
                  {},
                  {{Idr(), 0, true},
                   {Reference(14), 28},
                   {Reference(15), 30},
                   {Reference(0), 32},
                   {NonReference(1), 29},
                   {Reference(1), 34}}},
        CountCase{
            "ExpectedDeltaCycleOfFields",
            Interlaced(CycleType({2})),
            {},
            {{Top(Idr()), 0, true}, {Bottom(Reference(0)), 1}, {Top(Reference(1)), 2}, {Bottom(Reference(1)), 3}}},
        CountCase{"ExpectedDeltaCycleAfterAMemoryReset",
                  CycleType({2}),
                  {},
                  {{Idr(), 0, true},
                   {Reference(1), 2},
                   {Resetting(Reference(2)), 0, true},
                   {Reference(1), 2},
                   {Reference(2), 4}}},
        CountCase{"FrameNum",
                  FrameNumType(),
                  {},
                  {{Idr(), 0, true}, {Reference(1), 2}, {NonReference(2), 3}, {Reference(2), 4}, {Reference(3), 6}}},
        // Frames left out (frame_num gaps) leave their counts unused, across
        // the wrap as well.
        CountCase{"FrameNumWithGaps",
                  FrameNumType(true),
                  {},
                  {{Idr(), 0, true},
                   {Reference(1), 2},
                   {Reference(4), 8},
                   {Reference(14), 28},
                   {Reference(2), 36},
                   {NonReference(3), 37},
                   {Reference(3), 38}}},
        CountCase{"FrameNumAfterAMemoryReset",
                  FrameNumType(),
                  {},
                  {{Idr(), 0, true}, {Reference(1), 2}, {Resetting(Reference(2)), 0, true}, {Reference(1), 2}}},
        CountCase{"FrameNumAfterAnIdrInTheMiddle",
                  FrameNumType(),
                  {},
                  {{Idr(), 0, true}, {Reference(1), 2}, {Reference(15), 30}, {Idr(), 0, true}, {Reference(1), 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureOrderCountFrame, GivesBothFieldsCounts)
{
    // The top field takes the lsb, 4, and the bottom field adds its delta of -3, giving 1. The
    // bottom field is deliberately the lower one, so order.picture cannot pass by merely copying
    // the top count.
    Counter counting(Interlaced(LsbType(2)), {.bottomFieldPicOrderInFramePresent = true});
    H264PictureOrder order;
    ASSERT_EQ(
        counting.counter.Count(counting.slices.Parse(WithBottomDelta(Idr(4), -3)), counting.slices.Sequence(), order),
        nullptr);
    EXPECT_EQ(order.top, 4);
    EXPECT_EQ(order.bottom, 1);
    EXPECT_EQ(order.picture, 1);
}

// offset_for_ref_frame values of 2^31 - 1 over a cycle of 255 frames, and a
// frame number offset driven up by a wrap every other picture: the expected
// count would pass 64 bits.
TEST(PictureOrderCountCycle, RefusesACountBeyondSixtyFourBits)
{
    SpsFields sps = CycleType(std::vector<int>(255, 2147483647));
    // Stored less four, so frame_num has 16 bits and each step from 65535 to 0 adds 65536 to the
    // frame number offset.
    sps.log2MaxFrameNum = 12;
    Counter counting(sps, {});
    // Both headers are parsed once and reused, so the long loop below does nothing but count.
    const H264SliceHeader high = counting.slices.Parse(Reference(65535));
    const H264SliceHeader low = counting.slices.Parse(Reference(0));
    H264PictureOrder order;
    const char* problem = nullptr;
    int pictures = 0;
    // Each wrap adds about 65536 times 2^31, or 2^47, to the expected count, so 2^63 is reached
    // after some 65536 wraps, near picture 131072. The limit of 400000 ends the loop if no refusal
    // comes, and problem is then still null and fails the string comparison.
    for (; problem == nullptr && pictures < 400000; ++pictures) {
        problem = counting.counter.Count(pictures % 2 == 0 ? high : low, counting.slices.Sequence(), order);
    }
    EXPECT_STREQ(problem, "has a picture order count beyond 64 bits (from its SPS's offset_for_ref_frame values)");
    // The refused picture is included in this number. A counter limited to 32 bits would already
    // give up at the first picture, whose expected count is close to 2^47.
    EXPECT_GT(pictures, 100000) << "only counts beyond 64 bits are refused";
}

} // namespace
} // namespace orvelle::test

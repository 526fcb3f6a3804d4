/*
 * Checks how many pictures a decoder may have to hold back for reordering: the stream's own figure
 * where it gives one, else the whole pictures that fit its level's buffer, with 16 as the ceiling
 * and as the answer where neither can be worked out. The table hands ready-made facts to
 * ReorderLimit, so the arithmetic is tested alone. The last test goes through ReorderLimitOfSps,
 * which first has to find those facts in the bytes of a parameter set.
 */
#include "core/reorder_limit.h"

#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvelle::ReorderFacts;
using orvelle::ReorderLimit;
using orvelle::ReorderLimitOfSps;
using orvelle::test::BuildSps;
using orvelle::test::SpsFields;
using orvelle::test::VuiFields;

struct LimitCase {
    std::string name;
    // Profile, level, constraint_set3_flag, width and height in macroblocks, then the stream's own
    // limit; nullopt there makes the level decide.
    ReorderFacts facts;
    std::uint32_t limit;
};

class ReorderLimits : public testing::TestWithParam<LimitCase> {};

// The quotient is rounded down: 32768 / 8160 at level 4 is just over 4 and gives 4. A stated 0 is
// a real answer, not a missing one, while a quotient of 0 means the level cannot hold the picture
// and gives 16.
TEST_P(ReorderLimits, FollowTheStreamElseItsLevelsPictureBuffer)
{
    EXPECT_EQ(ReorderLimit(GetParam().facts), GetParam().limit);
}

// Picture sizes in macroblocks: 1080p is 120 x 68, 720p 80 x 45, 576i's
// frame 45 x 36, QVGA 20 x 15, QCIF 11 x 9.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReorderLimits,
    testing::Values(LimitCase{"StreamsOwnLimit", {100, 40, false, 120, 68, 2}, 2},
                    LimitCase{"StreamsOwnLimitOfNone", {100, 40, false, 120, 68, 0}, 0},
                    LimitCase{"StreamsOwnLimitIsHeldTo16", {100, 40, false, 120, 68, 40}, 16},
                    LimitCase{"Level4At1080p", {100, 40, false, 120, 68, std::nullopt}, 4},
                    LimitCase{"Level31At720p", {77, 31, false, 80, 45, std::nullopt}, 5},
                    LimitCase{"Level3At576", {77, 30, false, 45, 36, std::nullopt}, 5},
                    LimitCase{"Level2AtQvga", {66, 20, false, 20, 15, std::nullopt}, 7},
                    LimitCase{"Level51AtQvgaIsHeldTo16", {100, 51, false, 20, 15, std::nullopt}, 16},
                    LimitCase{"Level1bAtQcif", {66, 11, true, 11, 9, std::nullopt}, 4},
                    LimitCase{"Level11AtQcif", {66, 11, false, 11, 9, std::nullopt}, 9},
                    // In the high profiles constraint_set3_flag does not mean level 1b.
                    LimitCase{"HighProfileLevel11AtQcif", {100, 11, true, 11, 9, std::nullopt}, 9},
                    LimitCase{"UnknownLevel", {100, 45, false, 120, 68, std::nullopt}, 16},
                    LimitCase{"PictureTooLargeForItsLevel", {66, 10, false, 120, 68, std::nullopt}, 16},
                    LimitCase{"NoPictureSize", {100, 40, false, 0, 0, std::nullopt}, 16}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(ReorderLimitOfSps, ReadsTheLimitAndThePictureSizeFromTheParameterSet)
{
    SpsFields restricted;
    // The 2 is the limit to be read; the 4 beside it must not be returned.
    restricted.vui = VuiFields{.restriction = orvelle::H264BitstreamRestriction{2, 4}};
    EXPECT_EQ(ReorderLimitOfSps(BuildSps(restricted).nalUnit), 2u);

    // 320 x 240 at level 2: 2376 / 300 macroblocks.
    SpsFields unrestricted;
    unrestricted.level = 20;
    EXPECT_EQ(ReorderLimitOfSps(BuildSps(unrestricted).nalUnit), 7u);

    // Coded as fields: 8 map units of macroblock pairs make 16 rows.
    SpsFields fields = unrestricted;
    fields.frameMbsOnly = false;
    fields.heightInMapUnits = 8;
    EXPECT_EQ(ReorderLimitOfSps(BuildSps(fields).nalUnit), 2376u / 320);

    // Cropped to 1920 x 1080 at level 4: 32768 / (120 x 68).
    SpsFields cropped = unrestricted;
    cropped.level = 40;
    cropped.widthInMacroblocks = 120;
    cropped.heightInMapUnits = 68;
    cropped.crop = {0, 0, 0, 4};
    EXPECT_EQ(ReorderLimitOfSps(BuildSps(cropped).nalUnit), 4u);

    // The data ends before the level, so there is nothing to divide and the ceiling comes back.
    const orvelle::test::Bytes cut = {0x67, 0x42};
    EXPECT_EQ(ReorderLimitOfSps(cut), orvelle::MaxReorderLimit);
}

} // namespace

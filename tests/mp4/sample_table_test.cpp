// Round trips of the sample tables and headers whose form depends on what
// was written: header versions, chunk offset width, sync and offset tables.
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvelle::test {
namespace {

// Reads the first payload byte, which in a full box is the version. It means nothing for a box
// type without a version field.
uint8_t BoxVersion(const Box& box)
{
    return FieldReader(box).U8();
}

// The durations are in the track's 90 kHz ticks. The mvhd and tkhd versions depend on the total
// after conversion to movieTimeScale, while mdhd keeps the track's ticks, so the versions can
// differ within one row.
struct VersionCase {
    const char* name;
    uint32_t movieTimeScale;
    std::vector<MP4Duration> durations;
    int mvhdVersion, tkhdVersion, mdhdVersion;
    uint64_t mdhdDuration;
};

class HeaderVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(HeaderVersions, GrowTo64BitsOnlyWhenADurationDoesNotFit)
{
    const VersionCase& row = GetParam();
    OneTrackFile recipe{.movieTimeScale = row.movieTimeScale, .samples = {}};
    for (const MP4Duration duration : row.durations) {
        recipe.samples.push_back({.size = 8, .duration = duration});
    }
    const LoadedBox moov(WriteOneTrackFile(recipe), "moov");
    EXPECT_EQ(BoxVersion(FindBox(*moov, "mvhd")), row.mvhdVersion);
    EXPECT_EQ(BoxVersion(FindBox(*moov, "trak/tkhd")), row.tkhdVersion);
    EXPECT_EQ(BoxVersion(FindBox(*moov, "trak/mdia/mdhd")), row.mdhdVersion);
    EXPECT_EQ(ReadTrackIndex(FindBox(*moov, "trak")).duration, row.mdhdDuration);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, HeaderVersions,
    ::testing::Values(VersionCase{"largest 32-bit duration", 90000, {0xFFFFFFFE}, 0, 0, 0, 0xFFFFFFFE},
                      // all ones in 32 bits would read as an unknown duration
                      VersionCase{"all ones", 90000, {0xFFFFFFFF}, 1, 1, 1, 0xFFFFFFFF},
                      VersionCase{"over 13 hours at 90 kHz", 90000, {0x80000000, 0x80000000}, 1, 1, 1, 1ull << 32},
                      // the movie's coarser scale still fits in 32 bits
                      VersionCase{"coarse movie scale", 1000, {0x80000000, 0x80000000}, 0, 0, 1, 1ull << 32}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return RowName(info.param.name); });

struct LayoutCase {
    const char* name;
    uint32_t flags;
    uint32_t mediaDataHeader; // of the one mdat before the movie
    const char* offsetsBox;
};

class FileLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FileLayout, FollowsTheCreationFlags)
{
    const LayoutCase& row = GetParam();
    const std::filesystem::path path =
        WriteOneTrackFile({.flags = row.flags, .samples = {{.size = 100}, {.size = 50}}});
    const std::vector<Box> boxes = TopLevelBoxes(path);
    // The checks below index boxes[1], so a wrong count has to stop the test here.
    ASSERT_EQ(boxes.size(), 3u);
    const Box& mdat = boxes[1];
    EXPECT_EQ(mdat.type, "mdat");
    EXPECT_EQ(mdat.headerSize, row.mediaDataHeader);
    EXPECT_EQ(boxes.back().type, "moov");
    const LoadedBox moov(path, "moov");
    EXPECT_TRUE(HasBox(*moov, std::string("trak/mdia/minf/stbl/") + row.offsetsBox));
    const TrackIndex index = ReadTrackIndex(FindBox(*moov, "trak"));
    ASSERT_EQ(index.samples.size(), 2u);
    EXPECT_GT(index.samples[0].offset, mdat.offset + mdat.headerSize);
    // The samples lie back to back and the second one ends the mdat: it starts 100 bytes after the
    // first, and nothing follows its 50 bytes.
    EXPECT_EQ(index.samples[1].offset, index.samples[0].offset + 100);
    EXPECT_EQ(index.samples[1].offset + 50, mdat.offset + mdat.size);
}

// The samples take only 150 bytes, so the flag and not the amount of data picks the 16-byte mdat
// header and the 64-bit offsets.
INSTANTIATE_TEST_SUITE_P(Flags, FileLayout,
                         ::testing::Values(LayoutCase{"64-bit data", MP4_CREATE_64BIT_DATA, 16, "co64"},
                                           LayoutCase{"32-bit data", 0, 8, "stco"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return RowName(info.param.name); });

struct TableCase {
    const char* name;
    // Runs parallel to renderingOffsets: the test indexes both up to sync.size(), so a row must
    // give them the same length.
    std::vector<bool> sync;
    std::vector<uint32_t> renderingOffsets;
    bool hasStss;
    bool hasCtts;
};

class SampleFlags : public ::testing::TestWithParam<TableCase> {};

TEST_P(SampleFlags, AreStoredOnlyWhenTheySaySomething)
{
    const TableCase& row = GetParam();
    OneTrackFile recipe;
    for (size_t i = 0; i < row.sync.size(); ++i) {
        recipe.samples.push_back({.size = 10, .sync = row.sync[i], .renderingOffset = row.renderingOffsets[i]});
    }
    const LoadedBox moov(WriteOneTrackFile(recipe), "moov");
    const Box stbl = FindBox(*moov, "trak/mdia/minf/stbl");
    EXPECT_EQ(HasBox(stbl, "stss"), row.hasStss);
    EXPECT_EQ(HasBox(stbl, "ctts"), row.hasCtts);
    // A missing stss means that every sample is sync and a missing ctts that every offset is zero,
    // so the values must read back right even when neither table was written.
    const TrackIndex index = ReadTrackIndex(FindBox(*moov, "trak"));
    ASSERT_EQ(index.samples.size(), row.sync.size());
    for (size_t i = 0; i < row.sync.size(); ++i) {
        EXPECT_EQ(index.samples[i].sync, row.sync[i]) << "sample " << i;
        EXPECT_EQ(index.samples[i].renderingOffset, row.renderingOffsets[i]) << "sample " << i;
    }
}

// In the third row stss has to list samples 1, 2, 3 and 5, so the run before the first non-sync
// sample must not be lost.
INSTANTIATE_TEST_SUITE_P(
    Tables, SampleFlags,
    ::testing::Values(TableCase{"every sample sync", {true, true, true}, {0, 0, 0}, false, false},
                      TableCase{"first sample not sync", {false, true, false}, {0, 0, 0}, true, false},
                      TableCase{"sync run then a gap", {true, true, true, false, true}, {0, 0, 0, 0, 0}, true, false},
                      TableCase{"rendering offsets", {true, false, false, true}, {0, 3000, 3000, 0}, true, true}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return RowName(info.param.name); });

TEST(SampleDurations, RunLengthEncodeAcrossManySamples)
{
    OneTrackFile recipe{.fixedDuration = 3600, .samples = {}};
    for (int i = 0; i < 1000; ++i) {
        // MP4_INVALID_DURATION selects the track's fixed duration, so the first 600 samples last
        // 3600 ticks and the other 400 last 3603.
        recipe.samples.push_back({.size = 1, .duration = i < 600 ? MP4_INVALID_DURATION : 3603});
    }
    const LoadedBox moov(WriteOneTrackFile(recipe), "moov");
    FieldReader stts(FindBox(*moov, "trak/mdia/minf/stbl/stts"));
    // Steps over the version and flags.
    stts.Skip(4);
    // An entry count comes first, then pairs of sample count and duration. A braced list evaluates
    // its elements from left to right, which keeps the five reads in file order.
    EXPECT_EQ((std::vector<uint32_t>{stts.U32(), stts.U32(), stts.U32(), stts.U32(), stts.U32()}),
              (std::vector<uint32_t>{2, 600, 3600, 400, 3603}));
}

} // namespace
} // namespace orvelle::test

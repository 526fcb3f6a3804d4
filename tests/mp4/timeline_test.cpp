// The timeline calls read back from the file: composition offsets in ctts
// (version 0 while none is negative), edit lists in edts/elst (version 1
// where a value needs 64 bits), and track and movie durations that follow
// the edits.
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

// All ones as a start time marks an edit that shows no media. It reads back from elst as media
// time -1.
constexpr MP4Timestamp EmptyEdit = static_cast<MP4Timestamp>(-1);

// The version is the first byte of a full box's payload. The unnamed namespace keeps this helper
// local to its source file.
uint8_t BoxVersion(const Box& box)
{
    return FieldReader(box).U8();
}

// An offset as MP4WriteSample takes it: two's complement when negative.
MP4Duration Offset(int64_t offset)
{
    // The conversion is modulo 2^64, so -3000 is passed as 18446744073709548616.
    return static_cast<MP4Duration>(offset);
}

// runs is the entry count expected in ctts, where neighbouring samples with equal offsets share
// one entry.
struct OffsetCase {
    const char* name;
    std::vector<int64_t> offsets;
    int cttsVersion; // -1: no ctts
    size_t runs;
};

class CompositionOffsets : public ::testing::TestWithParam<OffsetCase> {};

// Version 0 holds unsigned 32-bit offsets and version 1 signed ones, so a single negative offset
// moves the whole table to version 1. The row 0, -3000, -3000, 3000 needs version 1 and three
// runs, since the two equal offsets merge.
TEST_P(CompositionOffsets, AreStoredAsRunsInTheNarrowestVersion)
{
    const OffsetCase& row = GetParam();
    OneTrackFile recipe;
    for (const int64_t offset : row.offsets) {
        recipe.samples.push_back({.size = 10, .renderingOffset = Offset(offset)});
    }
    const LoadedBox moov(WriteOneTrackFile(recipe), "moov");
    const Box stbl = FindBox(*moov, "trak/mdia/minf/stbl");
    // Stops the test on a mismatch, because the block at the end looks up ctts on the strength of
    // the row alone.
    ASSERT_EQ(HasBox(stbl, "ctts"), row.cttsVersion >= 0);
    const TrackIndex index = ReadTrackIndex(FindBox(*moov, "trak"));
    ASSERT_EQ(index.samples.size(), row.offsets.size());
    for (size_t i = 0; i < row.offsets.size(); ++i) {
        EXPECT_EQ(index.samples[i].renderingOffset, row.offsets[i]) << "sample " << i;
    }
    if (row.cttsVersion >= 0) {
        const Box ctts = FindBox(stbl, "ctts");
        EXPECT_EQ(BoxVersion(ctts), row.cttsVersion);
        FieldReader entries(ctts);
        // Skips version and flags; the next field is the number of runs.
        entries.Skip(4);
        EXPECT_EQ(entries.U32(), row.runs);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, CompositionOffsets,
                         ::testing::Values(OffsetCase{"all zero", {0, 0, 0}, -1, 0},
                                           // I P B B as an encoder with two B-frames orders them
                                           OffsetCase{
                                               "reordered pictures", {6000, 12000, 3000, 3000, 6000, 6000}, 0, 4},
                                           OffsetCase{"largest unsigned", {0, 0xFFFFFFFF}, 0, 2},
                                           OffsetCase{"negative", {0, -3000, -3000, 3000}, 1, 3},
                                           OffsetCase{"smallest signed", {INT32_MIN, INT32_MAX}, 1, 2}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) { return RowName(info.param.name); });

// The samples a track already holds limit what it accepts next. After 0x80000000, which only the
// unsigned version can store, -1 is refused; after -1, which only the signed version can store,
// 0x80000000 is refused. Two tracks show both directions in one file, and that each track is
// judged by itself.
TEST(CompositionOffsets, ThatNoOneVersionCanHoldBesideTheOthersAreRefused)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    const MP4TrackId unsignedTrack = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, 0x42, 0, 0x1E, 3);
    const MP4TrackId signedTrack = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, 0x42, 0, 0x1E, 3);
    const uint8_t bytes[4] = {};
    // 0x80000000 is INT32_MAX + 1, the smallest offset that rules out the signed version.
    EXPECT_TRUE(MP4WriteSample(file, unsignedTrack, bytes, 4, 3000, Offset(0x80000000), true));
    EXPECT_FALSE(MP4WriteSample(file, unsignedTrack, bytes, 4, 3000, Offset(-1), true));
    EXPECT_TRUE(MP4WriteSample(file, signedTrack, bytes, 4, 3000, Offset(-1), true));
    EXPECT_FALSE(MP4WriteSample(file, signedTrack, bytes, 4, 3000, Offset(0x80000000), true));
    // One below INT32_MIN fits neither version, so it would be refused on any track.
    EXPECT_FALSE(MP4WriteSample(file, signedTrack, bytes, 4, 3000, Offset(int64_t{INT32_MIN} - 1), true));
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    // A refused write must leave nothing behind: each track keeps only its one accepted sample.
    // The sizes are asserted before the elements are read.
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(tracks[0].samples.size(), 1u);
    EXPECT_EQ(tracks[0].samples[0].renderingOffset, 0x80000000);
    ASSERT_EQ(tracks[1].samples.size(), 1u);
    EXPECT_EQ(tracks[1].samples[0].renderingOffset, -1);
}

// startTime counts in the track's time scale and duration in the movie's, as in elst. A dwell
// holds the picture at startTime and is stored with rate 0 instead of 1.
struct EditCall {
    MP4Timestamp startTime;
    MP4Duration duration;
    bool dwell = false;
};

// An expected edit lists its duration, media time and rate. An elstVersion of -1 means that the
// track must have no edts box at all.
struct EditCase {
    const char* name;
    uint32_t movieTimeScale;
    uint32_t trackTimeScale;
    std::vector<PlainSample> samples;
    std::vector<EditCall> edits;
    std::vector<IndexedEdit> expected;
    int elstVersion;
    uint64_t trackDuration; // tkhd, and mvhd for a movie of one track
};

class EditLists : public ::testing::TestWithParam<EditCase> {};

// Writes the samples, adds the row's edits in order, and checks the edit list, the track duration
// and the movie duration after closing. With edits, the track lasts as long as they do together:
// 250 + 333 gives 583. Without them it lasts as long as its media.
TEST_P(EditLists, AreWrittenAsGivenAndSetTheTrackDuration)
{
    const EditCase& row = GetParam();
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
    ASSERT_TRUE(MP4SetTimeScale(file, row.movieTimeScale));
    const MP4TrackId track = MP4AddH264VideoTrack(file, row.trackTimeScale, 3000, 320, 240, 0x42, 0, 0x1E, 3);
    const uint8_t bytes[4] = {};
    // Each sample is written with the same four bytes; the row's sample supplies only its
    // duration, offset and sync flag.
    for (const PlainSample& sample : row.samples) {
        ASSERT_TRUE(MP4WriteSample(file, track, bytes, 4, sample.duration, sample.renderingOffset, sample.sync));
    }
    for (size_t i = 0; i < row.edits.size(); ++i) {
        const EditCall& edit = row.edits[i];
        // MP4_INVALID_EDIT_ID as the position appends. Edit ids count from 1, so the edit at index
        // i gets id i + 1.
        EXPECT_EQ(MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, edit.startTime, edit.duration, edit.dwell), i + 1);
    }
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const TrackIndex index = ReadTrackIndex(FindBox(*moov, "trak"));
    EXPECT_EQ(index.edits, row.expected);
    EXPECT_EQ(index.movieDuration, row.trackDuration);
    FieldReader mvhd(FindBox(*moov, "mvhd"));
    const bool mvhdV1 = mvhd.U8() == 1;
    // With the version byte read, what lies before the duration is 3 bytes of flags, two times of
    // 4 or 8 bytes each and the 4-byte time scale. The duration thus starts at payload byte 16 in
    // version 0 and 24 in version 1.
    mvhd.Skip(3 + (mvhdV1 ? 16 : 8) + 4);
    EXPECT_EQ(mvhdV1 ? mvhd.U64() : mvhd.U32(), row.trackDuration);
    if (row.elstVersion < 0) {
        EXPECT_FALSE(HasBox(FindBox(*moov, "trak"), "edts"));
    } else {
        EXPECT_EQ(BoxVersion(FindBox(*moov, "trak/edts/elst")), row.elstVersion);
    }
}

// Ten pictures of 3000 ticks make 30000 ticks at 90 kHz, a third of a second, which a movie scale
// of 1000 stores as 333.
const std::vector<PlainSample> TenPictures(10, PlainSample{.size = 4, .duration = 3000});

// I P B B P B B ... with the composition offsets of two B-frames: the first
// picture is presented at 6000.
std::vector<PlainSample> ReorderedPictures()
{
    // Decoding times advance by 3000, so the first four pictures are presented at 0 + 6000, 3000 +
    // 12000, 6000 + 3000 and 9000 + 3000, that is 6000, 15000, 9000 and 12000. All ten together
    // fill 6000 to 36000 without a gap, which is why the edit that starts at 6000 lasts 30000.
    const MP4Duration offsets[] = {6000, 12000, 3000, 3000, 12000, 3000, 3000, 6000, 6000, 6000};
    std::vector<PlainSample> samples;
    for (const MP4Duration offset : offsets) {
        samples.push_back({.size = 4, .duration = 3000, .renderingOffset = offset});
    }
    return samples;
}

// The last two rows reach version 1 by different fields. A duration of 2^33 overflows the unsigned
// 32-bit duration and makes the movie that long too. A media time of 2^31 overflows only the
// signed 32-bit media time, whose maximum is 2^31 - 1, and leaves the track at 333.
INSTANTIATE_TEST_SUITE_P(
    Shapes, EditLists,
    ::testing::Values(EditCase{"no edits: the media's duration", 1000, 90000, TenPictures, {}, {}, -1, 333},
                      EditCase{"empty edit then the media",
                               1000,
                               90000,
                               TenPictures,
                               {{EmptyEdit, 250}, {0, 333}},
                               {{250, -1, 1}, {333, 0, 1}},
                               0,
                               583},
                      EditCase{"media from the first composition offset",
                               90000,
                               90000,
                               ReorderedPictures(),
                               {{6000, 30000}},
                               {{30000, 6000, 1}},
                               0,
                               30000},
                      EditCase{"a still picture", 1000, 90000, TenPictures, {{0, 2000, true}}, {{2000, 0, 0}}, 0, 2000},
                      EditCase{"a duration past 32 bits",
                               90000,
                               90000,
                               TenPictures,
                               {{0, uint64_t{1} << 33}},
                               {{uint64_t{1} << 33, 0, 1}},
                               1,
                               uint64_t{1} << 33},
                      EditCase{"a media time past 31 bits",
                               1000,
                               90000,
                               TenPictures,
                               {{uint64_t{1} << 31, 333}},
                               {{333, int64_t{1} << 31, 1}},
                               1,
                               333}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return RowName(info.param.name); });

TEST(EditLists, GiveTheMovieTheLongestTrackOnTheTimeline)
{
    // The audio starts 250 ms late: its empty edit makes it the longer track
    // on the timeline though its media is shorter.
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3600, 320, 240, 0x42, 0, 0x1E, 3);
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    const uint8_t bytes[4] = {};
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(MP4WriteSample(file, video, bytes, 4, 3600, 0, true)); // 1 s
    }
    for (int i = 0; i < 45; ++i) {
        ASSERT_TRUE(MP4WriteSample(file, audio, bytes, 4, 1024, 0, true)); // 0.96 s
    }
    // Both durations are in the movie's 90 kHz scale: 22500 is the 250 ms delay, and 86400 is the
    // 0.96 s that the media's 46080 ticks last at 48 kHz.
    ASSERT_EQ(MP4AddTrackEdit(file, audio, MP4_INVALID_EDIT_ID, EmptyEdit, 22500, false), 1u);
    ASSERT_EQ(MP4AddTrackEdit(file, audio, MP4_INVALID_EDIT_ID, 0, 86400, false), 2u);
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].movieDuration, 90000u);
    // The edits add up to 108900, beyond the video's 90000, so this is also the duration that mvhd
    // must show.
    EXPECT_EQ(tracks[1].movieDuration, 22500u + 86400u);
    EXPECT_EQ(tracks[1].duration, 45u * 1024u) << "the media keeps its own duration";
    FieldReader mvhd(FindBox(*moov, "mvhd"));
    // Assumes the version 0 layout, which 108900 fits: version and flags, two 32-bit times, then
    // the time scale.
    mvhd.Skip(4 + 8 + 4);
    EXPECT_EQ(mvhd.U32(), 22500u + 86400u);
}

// Follows one edit list through insertions, changes and refused calls, and compares the whole list
// only after the file is closed. An edit's id is its position, so inserting before edit 1 moves
// the edits behind it up by one.
TEST(EditCalls, InsertChangeAndRefuseWhatDoesNotExist)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    ASSERT_TRUE(MP4SetTimeScale(file, 1000));
    const MP4TrackId track = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, 0x42, 0, 0x1E, 3);
    EXPECT_EQ(MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, 0, 100, false), 1u);
    EXPECT_EQ(MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, 9000, 200, false), 2u);
    EXPECT_EQ(MP4AddTrackEdit(file, track, 1, EmptyEdit, 50, false), 1u) << "inserted before the first";
    // With three edits present, position 4 is one past the last and therefore still valid; it
    // appends.
    EXPECT_EQ(MP4AddTrackEdit(file, track, 4, 0, 10, false), 4u) << "before the end is at the end";

    // These ids are the positions after the insertion: edit 2 is the one added first, with
    // duration 100, and edit 3 the one that began at 9000.
    EXPECT_TRUE(MP4SetTrackEditMediaStart(file, track, 2, 4500));
    EXPECT_TRUE(MP4SetTrackEditDuration(file, track, 3, 300));
    EXPECT_TRUE(MP4SetTrackEditDwell(file, track, 4, true));

    struct Refusal {
        const char* name;
        bool refused;
    };
    // The calls run while this array is initialised, so they must stand before MP4Close. The list
    // has four edits here: 5 is already too high for changing one, whereas adding accepts 5 as the
    // end and refuses from 6.
    const Refusal refusals[] = {
        {"adding to track 0", MP4AddTrackEdit(file, 0, MP4_INVALID_EDIT_ID, 0, 1, false) == MP4_INVALID_EDIT_ID},
        {"adding to a track that does not exist",
         MP4AddTrackEdit(file, 2, MP4_INVALID_EDIT_ID, 0, 1, false) == MP4_INVALID_EDIT_ID},
        {"adding before an edit past the end", MP4AddTrackEdit(file, track, 6, 0, 1, false) == MP4_INVALID_EDIT_ID},
        {"a media time that no signed field holds",
         MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, uint64_t{1} << 63, 1, false) == MP4_INVALID_EDIT_ID},
        {"setting edit 0", !MP4SetTrackEditDuration(file, track, MP4_INVALID_EDIT_ID, 1)},
        {"setting an edit past the end", !MP4SetTrackEditDwell(file, track, 5, false)},
        {"setting a media time that no signed field holds",
         !MP4SetTrackEditMediaStart(file, track, 1, uint64_t{1} << 63)},
        {"setting on a track that does not exist", !MP4SetTrackEditMediaStart(file, 7, 1, 0)},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_TRUE(refusal.refused) << refusal.name;
    }
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const TrackIndex index = ReadTrackIndex(FindBox(*moov, "trak"));
    // Shows that the three changes reached the intended edits and that no refused call altered the
    // list. The durations 50 + 100 + 300 + 10 give the 460 checked below.
    EXPECT_EQ(index.edits, (std::vector<IndexedEdit>{{50, -1, 1}, {100, 4500, 1}, {300, 9000, 1}, {10, 0, 0}}));
    EXPECT_EQ(index.movieDuration, 460u);
}

} // namespace
} // namespace orvelle::test

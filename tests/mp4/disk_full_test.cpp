// A disk that fills up during a recording: the file still gets its index,
// holding every sample that reached the disk up to a sample boundary, so a
// full disk costs the last samples and not the recording.
#include "mp4/checked_close.h"
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/recorded_file.h"
#include "tests/support/small_file_system.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

struct Accepted {
    MP4TrackId track;
    uint32_t seed;
    uint32_t size;
};

// Opens a video and an audio track like the writer does.
MP4FileHandle OpenRecording(const std::filesystem::path& path)
{
    MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
    EXPECT_NE(file, MP4_INVALID_FILE_HANDLE);
    EXPECT_TRUE(MP4SetTimeScale(file, 90000));
    EXPECT_EQ(MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1280, 720, 0x64, 0, 0x1F, 3), 1u);
    EXPECT_EQ(MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE), 2u);
    return file;
}

// A picture of 25 per second, or an AAC frame, unless `duration` says.
bool WriteOne(MP4FileHandle file, std::vector<Accepted>& accepted, MP4TrackId track, uint32_t size,
              MP4Duration duration = MP4_INVALID_DURATION)
{
    const auto seed = static_cast<uint32_t>(accepted.size());
    const std::vector<uint8_t> bytes = Pattern(size, seed);
    const MP4Duration given = duration != MP4_INVALID_DURATION ? duration : track == 1 ? 3600 : 1024;
    if (!MP4WriteSample(file, track, bytes.data(), size, given, 0, true)) {
        return false;
    }
    accepted.push_back({track, seed, size});
    return true;
}

// The file opens, and what its index holds is the first samples accepted,
// each with its own bytes where the index says.
size_t ExpectIntactPrefix(const std::filesystem::path& path, const std::vector<Accepted>& accepted)
{
    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    EXPECT_EQ(tracks.size(), 2u);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    size_t kept = 0;
    for (const TrackIndex& track : tracks) {
        kept += track.samples.size();
    }
    std::vector<size_t> next(tracks.size(), 0);
    for (size_t i = 0; i < kept; ++i) {
        const Accepted& sample = accepted.at(i);
        const TrackIndex& track = tracks.at(sample.track - 1);
        if (next[sample.track - 1] >= track.samples.size()) {
            ADD_FAILURE() << "sample " << i << " was dropped though a later one was kept";
            return kept;
        }
        const IndexedSample& indexed = track.samples[next[sample.track - 1]++];
        const std::vector<uint8_t> expected = Pattern(sample.size, sample.seed);
        EXPECT_EQ(indexed.size, sample.size) << "sample " << i;
        EXPECT_LE(indexed.offset + indexed.size, file.size()) << "sample " << i;
        EXPECT_TRUE(indexed.offset + indexed.size <= file.size() &&
                    std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(indexed.offset)))
            << "sample " << i << " is not intact";
    }
    // A finished file: boxes that fill it up to the index at its end, every
    // sample inside an mdat.
    const RecordedFile recorded = ReadRecordedFile(path);
    EXPECT_TRUE(recorded.readable) << recorded.problem;
    return kept;
}

TEST(FullDisk, DuringTheRecordingKeepsEverySampleBeforeTheFailure)
{
    SmallFileSystem disk(2 * 1024 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    const std::filesystem::path path = disk.Path() / "recording.mp4";
    MP4FileHandle file = OpenRecording(path);
    std::vector<Accepted> accepted;
    bool failed = false;
    for (int frame = 0; frame < 200 && !failed; ++frame) {
        failed = !WriteOne(file, accepted, 1, 60000 + 17 * static_cast<uint32_t>(frame)) ||
                 !WriteOne(file, accepted, 2, 400) || !WriteOne(file, accepted, 2, 410);
    }
    ASSERT_TRUE(failed) << "a 2 MiB file system took 12 MB";
    EXPECT_FALSE(WriteOne(file, accepted, 2, 10)) << "a write after the failure succeeded";
    EXPECT_FALSE(CloseMp4File(file)) << "samples were lost and the close did not say so";

    const size_t kept = ExpectIntactPrefix(path, accepted);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, accepted.size()) << "the samples still in the buffer cannot all have fitted";
}

TEST(FullDisk, AtTheCloseGivesBackTheLastSamplesUntilTheIndexFits)
{
    SmallFileSystem disk(1024 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    const std::filesystem::path path = disk.Path() / "recording.mp4";
    MP4FileHandle file = OpenRecording(path);
    // Many small samples, short enough for full fragments: the data fits
    // the disk, its index does not. Each fragment reaches the disk as it
    // completes, so the free space tells what is left but for the fragment
    // being recorded.
    std::vector<Accepted> accepted;
    while (disk.FreeBytes() > 48 * 1024) {
        const MP4TrackId track = accepted.size() % 4 == 3 ? 2 : 1;
        ASSERT_TRUE(WriteOne(file, accepted, track, 20, 1)) << "sample " << accepted.size();
    }
    EXPECT_FALSE(CloseMp4File(file)) << "samples were given back and the close did not say so";

    const size_t kept = ExpectIntactPrefix(path, accepted);
    EXPECT_GT(kept, accepted.size() / 2);
    EXPECT_LT(kept, accepted.size());
}

TEST(FullDisk, WithRoomForTheIndexLosesNothing)
{
    SmallFileSystem disk(4 * 1024 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    const std::filesystem::path path = disk.Path() / "recording.mp4";
    MP4FileHandle file = OpenRecording(path);
    std::vector<Accepted> accepted;
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(WriteOne(file, accepted, 1, 50000));
        ASSERT_TRUE(WriteOne(file, accepted, 2, 300));
    }
    EXPECT_TRUE(CloseMp4File(file));
    EXPECT_EQ(ExpectIntactPrefix(path, accepted), accepted.size());
}

} // namespace
} // namespace orvelle::test

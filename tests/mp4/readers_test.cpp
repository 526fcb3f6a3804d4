// Files made from real encoder output, read by readers nobody here wrote:
// ffprobe sees the right streams, counts and durations, ffmpeg decodes them
// without a word, and mp4box.js agrees on tracks, counts and durations.
#include "tests/mp4/recording.h"
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/readers.h"
#include "tests/support/small_file_system.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <optional>

namespace orvelle::test {
namespace {

// An empty optional means the recording has no such track; the test then expects nothing for it
// from the readers.
struct ReaderCase {
    const char* name;
    std::optional<H264Options> video;
    std::optional<AacOptions> audio;
};

class OutsideReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(OutsideReaders, ReadWhatWasRecorded)
{
    const ReaderCase& row = GetParam();
    const Recording recording(row.video, row.audio);
    const std::filesystem::path path = TestFilePath();
    recording.WriteTo(path);

    const ProbedFile probed = Probe(path);
    const ParsedMovie parsed = ParseWithMp4BoxJs(path);
    const size_t tracks = (row.video ? 1 : 0) + (row.audio ? 1 : 0);
    ASSERT_EQ(probed.streams.size(), tracks);
    ASSERT_EQ(parsed.tracks.size(), tracks);
    EXPECT_EQ(parsed.timescale, MovieTimeScale);

    // Steps through the streams and tracks that exist. Video comes first because Recording::Write
    // adds it first; with audio alone, the audio is at index 0. The increment sits in the second
    // lookup, so both readers are asked about the same position.
    size_t index = 0;
    if (row.video) {
        const ProbedStream& stream = probed.streams[index];
        const ParsedTrack& track = parsed.tracks[index++];
        const auto frames = static_cast<int64_t>(recording.VideoFrames());
        // In ticks of the movie's time scale: at 25 frames per second a frame lasts 90000 / 25 =
        // 3600, so 50 frames last 180000, which is two seconds.
        const int64_t duration = frames * recording.VideoDuration();
        // Checks the input before the readers: splitting the encoder's output must give as many
        // access units as were ordered, or the counts below would agree on a wrong number.
        EXPECT_EQ(frames, row.video->frames);
        EXPECT_EQ(stream.codecName, "h264");
        EXPECT_EQ(stream.width, row.video->width);
        EXPECT_EQ(stream.height, row.video->height);
        EXPECT_EQ(stream.frames, frames);
        EXPECT_EQ(stream.readFrames, frames);
        EXPECT_EQ(stream.timeBaseDenominator, static_cast<int>(MovieTimeScale));
        EXPECT_EQ(stream.durationTs, duration);
        EXPECT_TRUE(track.codec.starts_with("avc1.")) << track.codec;
        EXPECT_EQ(track.samples, static_cast<uint64_t>(frames));
        EXPECT_EQ(track.timescale, MovieTimeScale);
        EXPECT_EQ(track.duration, static_cast<uint64_t>(duration));
    }
    if (row.audio) {
        const ProbedStream& stream = probed.streams[index];
        const ParsedTrack& track = parsed.tracks[index++];
        const auto frames = static_cast<int64_t>(recording.AudioFrames());
        EXPECT_EQ(stream.codecName, "aac");
        EXPECT_EQ(stream.profile, "LC");
        EXPECT_EQ(stream.sampleRate, row.audio->sampleRate);
        EXPECT_EQ(stream.channels, row.audio->channels);
        EXPECT_EQ(stream.frames, frames);
        EXPECT_EQ(stream.readFrames, frames);
        // The audio track's clock is its sample rate, not the movie's 90000. Each AAC frame then
        // lasts 1024 ticks, so 48 frames at 48 kHz are 49152 ticks.
        EXPECT_EQ(stream.timeBaseDenominator, row.audio->sampleRate);
        EXPECT_EQ(stream.durationTs, frames * 1024);
        EXPECT_EQ(track.codec, "mp4a.40.2");
        EXPECT_EQ(track.samples, static_cast<uint64_t>(frames));
        EXPECT_EQ(track.timescale, static_cast<uint32_t>(row.audio->sampleRate));
        EXPECT_EQ(track.duration, static_cast<uint64_t>(frames * 1024));
    }
    EXPECT_EQ(DecodeErrors(path), "");

    const GstreamerPlayback played =
        PlayWithGstreamer(path, {.video = row.video.has_value(), .audio = row.audio.has_value()});
    EXPECT_EQ(played.errors, "");
    // A track that was not recorded must play as zero, so a stray picture or buffer fails the test
    // too.
    EXPECT_EQ(played.pictures, static_cast<int64_t>(row.video ? recording.VideoFrames() : 0));
    EXPECT_EQ(played.audioBuffers, static_cast<int64_t>(row.audio ? recording.AudioFrames() : 0));
}

// The rows cover mono and stereo at both sample rates, and each kind of track without the other,
// where the track order and the counts have to hold by themselves.
INSTANTIATE_TEST_SUITE_P(
    Recordings, OutsideReaders,
    ::testing::Values(
        ReaderCase{"video and stereo audio at 48 kHz", H264Options{320, 240, 25, 50, 25}, AacOptions{48000, 2, 2000}},
        ReaderCase{"video and mono audio at 44.1 kHz", H264Options{352, 288, 30, 60, 15}, AacOptions{44100, 1, 2000}},
        ReaderCase{"video alone", H264Options{640, 360, 25, 40, 12}, std::nullopt},
        ReaderCase{"stereo audio alone at 44.1 kHz", std::nullopt, AacOptions{44100, 2, 1500}},
        ReaderCase{"mono audio alone at 48 kHz", std::nullopt, AacOptions{48000, 1, 1500}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return RowName(info.param.name); });

// Records more than a 256 KiB disk can hold and then asks of the result what is asked of a whole
// file: an index, and readers that agree with it. The expected counts come from the file's own
// index, since nobody can say beforehand how many samples will fit.
TEST(OutsideReaders, ReadARecordingCutShortByAFullDisk)
{
    SmallFileSystem disk(256 * 1024);
    // Where the small disk cannot be set up, the test is skipped with the reason and does not
    // fail.
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    const Recording recording(H264Options{640, 360, 25, 150, 25}, AacOptions{48000, 2, 6000});
    const std::filesystem::path path = disk.Path() / "cut-short.mp4";
    MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    ASSERT_TRUE(MP4SetTimeScale(file, MovieTimeScale));
    // Writes are buffered: the disk may turn out full only at the close.
    size_t accepted = 0;
    // The result is ignored on purpose, as both outcomes are fine here: a write may fail on the
    // way, or all may be accepted and the shortage show later. Only the count of accepted samples
    // matters.
    recording.Write(file, &accepted);
    MP4Close(file, 0);

    // Finding a moov at all is already part of the test, since the index has to reach a disk that
    // has no room left for samples.
    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_GT(tracks[0].samples.size(), 10u) << "most of what fitted is kept";
    // If everything had fitted, the other checks would pass without having tried a full disk. This
    // one fails if the recording ever becomes too small for that.
    EXPECT_LT(tracks[0].samples.size() + tracks[1].samples.size(), recording.VideoFrames() + recording.AudioFrames())
        << "the recording is meant to outgrow the disk";
    // An accepted sample may still be lost at the close, so the index may list fewer than were
    // accepted, but never more.
    EXPECT_LE(tracks[0].samples.size() + tracks[1].samples.size(), accepted);

    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 2u);
    // Each sample the index lists must be there to read; an entry whose data was lost would make
    // these counts differ.
    EXPECT_EQ(probed.streams[0].readFrames, static_cast<int64_t>(tracks[0].samples.size()));
    EXPECT_EQ(probed.streams[1].readFrames, static_cast<int64_t>(tracks[1].samples.size()));
    EXPECT_EQ(DecodeErrors(path), "");
    const GstreamerPlayback played = PlayWithGstreamer(path, {.video = true, .audio = true});
    EXPECT_EQ(played.errors, "");
    EXPECT_EQ(played.pictures, static_cast<int64_t>(tracks[0].samples.size()));
    EXPECT_EQ(played.audioBuffers, static_cast<int64_t>(tracks[1].samples.size()));
}

} // namespace
} // namespace orvelle::test

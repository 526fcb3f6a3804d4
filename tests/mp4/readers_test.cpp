// Files made from real encoder output, read by readers nobody here wrote:
// ffprobe sees the right streams, counts and durations, ffmpeg decodes them
// without a word, and mp4box.js agrees on tracks, counts and durations.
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

constexpr uint32_t MovieTimeScale = 90000;

// The elementary streams of a recording, split into what MP4WriteSample takes.
class Recording {
public:
    Recording(std::optional<H264Options> video, std::optional<AacOptions> audio)
    {
        if (video) {
            framesPerSecond = video->framesPerSecond;
            width = static_cast<uint16_t>(video->width);
            height = static_cast<uint16_t>(video->height);
            videoBytes = ReadFileBytes(H264Stream(*video));
            for (const AccessUnit& unit : SplitAccessUnits(videoBytes)) {
                videoSamples.push_back({LengthPrefixed(unit), unit.IsIdr()});
            }
            parameterSets = FindParameterSets(videoBytes);
        }
        if (audio) {
            audioBytes = ReadFileBytes(AdtsStream(*audio));
            adts = SplitAdts(audioBytes);
        }
    }

    uint32_t VideoDuration() const { return MovieTimeScale / static_cast<uint32_t>(framesPerSecond); }
    size_t VideoFrames() const { return videoSamples.size(); }
    size_t AudioFrames() const { return adts.frames.size(); }
    uint32_t SampleRate() const { return adts.sampleRate; }

    // Writes the samples in time order, as the muxer's queue delivers them;
    // stops early (returning false) when a write fails.
    bool Write(MP4FileHandle file, size_t* samplesAccepted = nullptr) const
    {
        MP4TrackId video = MP4_INVALID_TRACK_ID;
        MP4TrackId audio = MP4_INVALID_TRACK_ID;
        if (!videoSamples.empty()) {
            const ParameterSets& sets = parameterSets;
            video = MP4AddH264VideoTrack(file, MovieTimeScale, MP4_INVALID_DURATION, width, height, sets.sequence[1],
                                         sets.sequence[2], sets.sequence[3], 3);
            MP4SetVideoProfileLevel(file, 0x7F);
            MP4AddH264SequenceParameterSet(file, video, sets.sequence.data(),
                                           static_cast<uint16_t>(sets.sequence.size()));
            MP4AddH264PictureParameterSet(file, video, sets.picture.data(), static_cast<uint16_t>(sets.picture.size()));
        }
        if (!adts.frames.empty()) {
            audio = MP4AddAudioTrack(file, adts.sampleRate, 1024, MP4_MPEG4_AUDIO_TYPE);
            MP4SetAudioProfileLevel(file, 2);
            MP4SetTrackESConfiguration(file, audio, adts.audioSpecificConfig.data(), 2);
        }
        size_t v = 0;
        size_t a = 0;
        size_t accepted = 0;
        bool ok = true;
        while (ok && (v < videoSamples.size() || a < adts.frames.size())) {
            // Compare the next start times in a common unit.
            const bool videoFirst = a == adts.frames.size() ||
                                    (v < videoSamples.size() && uint64_t{v} * VideoDuration() * adts.sampleRate <=
                                                                    uint64_t{a} * 1024 * MovieTimeScale);
            if (videoFirst) {
                const Sample& sample = videoSamples[v++];
                ok = MP4WriteSample(file, video, sample.bytes.data(), static_cast<uint32_t>(sample.bytes.size()),
                                    VideoDuration(), 0, sample.sync);
            } else {
                const std::span<const uint8_t> frame = adts.frames[a++];
                ok = MP4WriteSample(file, audio, frame.data(), static_cast<uint32_t>(frame.size()),
                                    MP4_INVALID_DURATION, 0, true);
            }
            accepted += ok ? 1 : 0;
        }
        if (samplesAccepted) {
            *samplesAccepted = accepted;
        }
        return ok;
    }

    void WriteTo(const std::filesystem::path& path) const
    {
        MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
        ASSERT_TRUE(MP4SetTimeScale(file, MovieTimeScale));
        EXPECT_TRUE(Write(file));
        MP4Close(file, 0);
    }

private:
    struct Sample {
        std::vector<uint8_t> bytes;
        bool sync;
    };

    int framesPerSecond = 25;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> videoBytes;
    std::vector<Sample> videoSamples;
    ParameterSets parameterSets;
    std::vector<uint8_t> audioBytes;
    AdtsFrames adts;
};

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

    size_t index = 0;
    if (row.video) {
        const ProbedStream& stream = probed.streams[index];
        const ParsedTrack& track = parsed.tracks[index++];
        const auto frames = static_cast<int64_t>(recording.VideoFrames());
        const int64_t duration = frames * recording.VideoDuration();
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
        EXPECT_EQ(stream.timeBaseDenominator, row.audio->sampleRate);
        EXPECT_EQ(stream.durationTs, frames * 1024);
        EXPECT_EQ(track.codec, "mp4a.40.2");
        EXPECT_EQ(track.samples, static_cast<uint64_t>(frames));
        EXPECT_EQ(track.timescale, static_cast<uint32_t>(row.audio->sampleRate));
        EXPECT_EQ(track.duration, static_cast<uint64_t>(frames * 1024));
    }
    EXPECT_EQ(DecodeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, OutsideReaders,
    ::testing::Values(
        ReaderCase{"video and stereo audio at 48 kHz", H264Options{320, 240, 25, 50, 25}, AacOptions{48000, 2, 2000}},
        ReaderCase{"video and mono audio at 44.1 kHz", H264Options{352, 288, 30, 60, 15}, AacOptions{44100, 1, 2000}},
        ReaderCase{"video alone", H264Options{640, 360, 25, 40, 12}, std::nullopt},
        ReaderCase{"stereo audio alone at 44.1 kHz", std::nullopt, AacOptions{44100, 2, 1500}},
        ReaderCase{"mono audio alone at 48 kHz", std::nullopt, AacOptions{48000, 1, 1500}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return RowName(info.param.name); });

TEST(OutsideReaders, ReadARecordingCutShortByAFullDisk)
{
    SmallFileSystem disk(256 * 1024);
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
    recording.Write(file, &accepted);
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_GT(tracks[0].samples.size(), 10u) << "most of what fitted is kept";
    EXPECT_LT(tracks[0].samples.size() + tracks[1].samples.size(), recording.VideoFrames() + recording.AudioFrames())
        << "the recording is meant to outgrow the disk";
    EXPECT_LE(tracks[0].samples.size() + tracks[1].samples.size(), accepted);

    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 2u);
    EXPECT_EQ(probed.streams[0].readFrames, static_cast<int64_t>(tracks[0].samples.size()));
    EXPECT_EQ(probed.streams[1].readFrames, static_cast<int64_t>(tracks[1].samples.size()));
    EXPECT_EQ(DecodeErrors(path), "");
}

} // namespace
} // namespace orvelle::test

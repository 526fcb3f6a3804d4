// Whole recordings through the core and the real MP4 library: encoder output
// made at test time, delivered one access unit and one AAC frame per sample
// from two streaming threads while the periodic worker runs the writer, then
// read back by ffprobe, ffmpeg and mp4box.js.
#include "core/mp4_writer.h"
#include "core/periodic_worker.h"

#include "tests/core/core_fixtures.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME Second = 10000000;

struct Recording {
    bool video = true;
    bool audio = true;
    // Each access unit in two samples, the first without a stop time.
    bool splitVideoSamples = false;
};

class WholeFile : public testing::Test {
protected:
    static constexpr H264Options VideoOptions{.width = 320, .height = 240, .framesPerSecond = 25, .frames = 50,
                                              .keyFrameInterval = 25};
    static constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2000};

    static void SetUpTestSuite()
    {
        video = &EncodedVideoOf(VideoOptions);
        audio = &EncodedAudioOf(AudioOptions);
    }

    // Runs one recording the way the filter does: reset, start the worker,
    // stream, stop the worker (its final call writes the rest and closes).
    std::filesystem::path Record(const char* name, const Recording& recording)
    {
        const std::filesystem::path path = OutputDirectory("core") / name;
        std::filesystem::remove(path);
        rig.videoFormat = VideoInfoFormat(VideoOptions.width, -VideoOptions.height, Second / 25);
        const auto& config = audio->adts.audioSpecificConfig;
        rig.audioFormat = WaveFormat(audio->adts.sampleRate, {config[0], config[1]});

        PeriodicWorker worker(10000);
        rig.writer.ResetForRun(path.string().c_str());
        EXPECT_NE(worker.Start(25.0, &Mp4Writer::WriterTick, &rig.writer), 0u);
        std::thread videoThread([&] {
            if (recording.video) {
                StreamVideo(recording.splitVideoSamples);
            }
        });
        std::thread audioThread([&] {
            if (recording.audio) {
                StreamAudio();
            }
        });
        videoThread.join();
        audioThread.join();
        worker.Stop();
        rig.writer.CloseFile();
        EXPECT_TRUE(rig.events.empty());
        return path;
    }

    void StreamVideo(bool split)
    {
        REFERENCE_TIME start = 0;
        for (const ByteVector& bytes : video->samples) {
            const REFERENCE_TIME stop = start + Second / 25;
            if (split) {
                const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
                ASSERT_EQ(rig.Video(ByteVector(bytes.begin(), bytes.begin() + half), start, start,
                                    VFW_S_NO_STOP_TIME),
                          S_OK);
                ASSERT_EQ(rig.Video(ByteVector(bytes.begin() + half, bytes.end()), stop, start), S_OK);
            } else {
                ASSERT_EQ(rig.Video(bytes, stop, start), S_OK);
            }
            start = stop;
        }
    }

    void StreamAudio()
    {
        for (const ByteVector& frame : audio->samples) {
            ASSERT_EQ(rig.Audio(frame), S_OK);
        }
    }

    static void ExpectVideoStream(const ProbedStream& stream)
    {
        EXPECT_EQ(stream.codecName, "h264");
        EXPECT_EQ(stream.width, VideoOptions.width);
        EXPECT_EQ(stream.height, VideoOptions.height);
        EXPECT_EQ(stream.frames, VideoOptions.frames);
        EXPECT_EQ(stream.readFrames, VideoOptions.frames);
        EXPECT_NEAR(stream.seconds, 2.0, 0.001);
    }

    void ExpectAudioStream(const ProbedStream& stream)
    {
        const auto frames = static_cast<std::int64_t>(audio->adts.frames.size());
        EXPECT_EQ(stream.codecName, "aac");
        EXPECT_EQ(stream.sampleRate, AudioOptions.sampleRate);
        EXPECT_EQ(stream.channels, AudioOptions.channels);
        EXPECT_EQ(stream.frames, frames);
        EXPECT_EQ(stream.readFrames, frames);
        EXPECT_NEAR(stream.seconds, static_cast<double>(frames) * 1024 / AudioOptions.sampleRate, 0.001);
    }

    static const EncodedVideo* video;
    static const EncodedAudio* audio;
    CoreRig rig;
};

const EncodedVideo* WholeFile::video = nullptr;
const EncodedAudio* WholeFile::audio = nullptr;

TEST_F(WholeFile, VideoAndAudioMakeAFileThatReadersAgreeOn)
{
    const std::filesystem::path path = Record("video-and-audio.mp4", {});
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 2u);
    const bool videoFirst = probed.streams[0].codecType == "video";
    ExpectVideoStream(probed.streams[videoFirst ? 0 : 1]);
    ExpectAudioStream(probed.streams[videoFirst ? 1 : 0]);
    EXPECT_EQ(DecodeErrors(path), "");

    // Every sample is the access unit as the encoder made it, length-prefixed.
    const std::vector<ProbedPacket> packets = ProbePackets(path, videoFirst ? 0 : 1);
    ASSERT_EQ(packets.size(), video->units.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].size, static_cast<std::int64_t>(LengthPrefixed(video->units[i]).size())) << i;
        EXPECT_EQ(packets[i].key, video->units[i].IsIdr()) << i;
    }

    const ParsedMovie movie = ParseWithMp4BoxJs(path);
    EXPECT_EQ(movie.timescale, 90000u);
    ASSERT_EQ(movie.tracks.size(), 2u);
    for (const ParsedTrack& track : movie.tracks) {
        if (track.codec.rfind("avc1", 0) == 0) {
            EXPECT_EQ(track.timescale, 90000u);
            EXPECT_EQ(track.samples, video->units.size());
            EXPECT_EQ(track.duration, 180000u);
        } else {
            EXPECT_EQ(track.codec, "mp4a.40.2");
            EXPECT_EQ(track.timescale, static_cast<std::uint32_t>(AudioOptions.sampleRate));
            EXPECT_EQ(track.samples, audio->adts.frames.size());
        }
    }
}

TEST_F(WholeFile, VideoAloneMakesOneVideoTrack)
{
    const std::filesystem::path path = Record("video-only.mp4", {.audio = false});
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    ExpectVideoStream(probed.streams[0]);
    EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(WholeFile, AudioAloneMakesOneAudioTrack)
{
    const std::filesystem::path path = Record("audio-only.mp4", {.video = false});
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    ExpectAudioStream(probed.streams[0]);
    EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(WholeFile, AccessUnitsSplitAcrossSamplesComeOutWhole)
{
    const std::filesystem::path path = Record("split-samples.mp4", {.audio = false, .splitVideoSamples = true});
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    ExpectVideoStream(probed.streams[0]);
    EXPECT_EQ(DecodeErrors(path), "");
}

} // namespace
} // namespace orvelle::test

// Whole recordings through the core and the real MP4 library: encoder output
// made at test time, delivered one access unit and one AAC frame per sample
// from two streaming threads while the periodic worker runs the writer, then
// read back by ffprobe, ffmpeg and mp4box.js.
#include "core/mp4_writer.h"
#include "core/periodic_worker.h"

#include "tests/core/core_fixtures.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/recording_checks.h"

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
    static constexpr H264Options VideoOptions{
        .width = 320, .height = 240, .framesPerSecond = 25, .frames = 50, .keyFrameInterval = 25};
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
        rig.ResetForRun(path.string().c_str(), {.video = recording.video, .audio = recording.audio});
        EXPECT_NE(worker.Start(25.0, TickCallback::Bind<&Mp4Writer::WriterTick>(rig.writer)), 0u);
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
        for (const Bytes& bytes : video->samples) {
            const REFERENCE_TIME stop = start + Second / 25;
            if (split) {
                const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
                ASSERT_EQ(rig.Video(Bytes(bytes.begin(), bytes.begin() + half), start, start, VFW_S_NO_STOP_TIME),
                          S_OK);
                ASSERT_EQ(rig.Video(Bytes(bytes.begin() + half, bytes.end()), stop, start), S_OK);
            } else {
                ASSERT_EQ(rig.Video(bytes, stop, start), S_OK);
            }
            start = stop;
        }
    }

    void StreamAudio()
    {
        for (const Bytes& frame : audio->samples) {
            ASSERT_EQ(rig.Audio(frame), S_OK);
        }
    }

    static const EncodedVideo* video;
    static const EncodedAudio* audio;
    CoreRig rig;
};

const EncodedVideo* WholeFile::video = nullptr;
const EncodedAudio* WholeFile::audio = nullptr;

TEST_F(WholeFile, VideoAndAudioMakeAFileThatReadersAgreeOn)
{
    ExpectWholeRecording(Record("video-and-audio.mp4", {}), {VideoOptions, AudioOptions});
}

TEST_F(WholeFile, VideoAloneMakesOneVideoTrack)
{
    ExpectWholeRecording(Record("video-only.mp4", {.audio = false}), {VideoOptions, std::nullopt});
}

TEST_F(WholeFile, AudioAloneMakesOneAudioTrack)
{
    ExpectWholeRecording(Record("audio-only.mp4", {.video = false}), {std::nullopt, AudioOptions});
}

TEST_F(WholeFile, AccessUnitsSplitAcrossSamplesComeOutWhole)
{
    ExpectWholeRecording(Record("split-samples.mp4", {.audio = false, .splitVideoSamples = true}),
                         {VideoOptions, std::nullopt});
}

} // namespace
} // namespace orvelle::test

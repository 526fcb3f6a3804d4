// Two streaming threads deliver as fast as they can while the application
// thread starts, pauses, runs, flushes and stops the filter over and over:
// no deadlock, no data race (under ThreadSanitizer), nothing left behind,
// and every file of every run finalised and readable.
#include "platform/native/testing/faults.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/filter/streaming_thread.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/readers.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvelle::test {
namespace {

constexpr H264Options VideoOptions{
    .width = 128, .height = 96, .framesPerSecond = 25, .frames = 25, .keyFrameInterval = 25};
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 500};
constexpr int Runs = 12;
// Refusals while the filter is stopped (or the allocator decommitted) are
// expected; any other answer is reported.
constexpr StreamingPace AtFullSpeed{.stoppedFilterExpected = true};

class FilterStress : public LiveObjectsBalanced {
protected:
    ComApartment apartment;
    RecordingGraph graph;
};

TEST_F(FilterStress, StreamingThroughStateChangesAndFlushesFinalisesEveryFile)
{
    const EncodedVideo& videoInput = EncodedVideoOf(VideoOptions);
    const EncodedAudio& audioInput = EncodedAudioOf(AudioOptions);
    const auto& config = audioInput.adts.audioSpecificConfig;

    const long blocksBefore = HeapBlocksInUse();
    std::vector<std::filesystem::path> files;
    {
        UpstreamPin video;
        UpstreamPin audio;
        OwnedMuxFilter filter;
        filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
        ASSERT_EQ(video.ConnectTo(filter.Pin(0), H264Type(UnitsPerSecond / 25, 128, 96), 1 << 16, 8), S_OK);
        ASSERT_EQ(audio.ConnectTo(filter.Pin(1), AacType(48000, 2, {config[0], config[1]}), 4096, 8), S_OK);

        StreamingThread videoThread(video, videoInput.samples, UnitsPerSecond / 25, AtFullSpeed);
        StreamingThread audioThread(audio, audioInput.samples, 1024 * UnitsPerSecond / 48000, AtFullSpeed);
        for (int run = 0; run < Runs; ++run) {
            files.push_back(OutputDirectory("filter") / ("stress-" + std::to_string(run) + ".mp4"));
            std::filesystem::remove(files.back());
            ASSERT_EQ(filter->SetFileName(Wide(files.back()).c_str(), nullptr), S_OK);
            ASSERT_EQ(video.Commit(), S_OK);
            ASSERT_EQ(audio.Commit(), S_OK);
            ASSERT_EQ(run % 2 == 0 ? filter->Pause() : filter->Run(0), S_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            ASSERT_EQ(filter->Run(0), S_OK);
            for (UpstreamPin* pin : {&video, &audio}) {
                ASSERT_EQ(pin->SendBeginFlush(), S_OK);
                ASSERT_EQ(pin->SendEndFlush(), S_OK);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            ASSERT_EQ(filter->Pause(), S_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            // While the producers are at full speed.
            ASSERT_EQ(filter->Stop(), S_OK);
        }
        videoThread.End();
        audioThread.End();
        EXPECT_GT(videoThread.Taken(), 0u);
        EXPECT_GT(audioThread.Taken(), 0u);
        EXPECT_EQ(videoThread.Unexpected(), std::vector<HRESULT>{});
        EXPECT_EQ(audioThread.Unexpected(), std::vector<HRESULT>{});
        EXPECT_EQ(filter->QueuedEntryCount(), 0u);
        EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
        filter->JoinFilterGraph(nullptr, nullptr);
    }
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore);

    // Read back by our box reader and by a parser nobody here wrote.
    for (const std::filesystem::path& file : files) {
        const RecordedFile recorded = ReadRecordedFile(file);
        EXPECT_TRUE(recorded.readable) << file << ": " << recorded.problem;
        const ParsedMovie movie = ParseWithMp4BoxJs(file);
        EXPECT_EQ(movie.timescale, 90000u) << file;
        EXPECT_EQ(movie.tracks.size(), 2u) << file;
    }
}

} // namespace
} // namespace orvelle::test

// Minutes of recording at many times real time: two streaming threads
// deliver at forty times real time through hundreds of Pause, Run and Stop
// cycles, with the pins disconnected, reconnected and swapped between
// runs. Every file is finished and read back whole (our reader and
// ffprobe): it holds exactly the samples taken before its Stop. Memory
// stays flat: no heap block is left over after a run and the resident set
// does not grow; the peak is reported.
#include "platform/native/testing/faults.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/filter/streaming_thread.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/readers.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace orvelle::test {
namespace {

constexpr H264Options VideoOptions{
    .width = 128, .height = 96, .framesPerSecond = 25, .frames = 50, .keyFrameInterval = 25};
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2000};
constexpr REFERENCE_TIME VideoFrame = UnitsPerSecond / VideoOptions.framesPerSecond;
constexpr REFERENCE_TIME AudioFrame = 1024 * UnitsPerSecond / AudioOptions.sampleRate;
constexpr int Cycles = 500;
constexpr int WarmUpCycles = 20;
// How long each state lasts while the streams run; with the checks of each
// file, a cycle takes about half a second.
constexpr auto PhaseLength = std::chrono::milliseconds(100);
// Forty times real time: fast enough that the queue runs far ahead of the
// writer between its ticks, slow enough that each file stays small.
constexpr int Speed = 40;

// `Speed` times real time; every answer but S_OK is reported.
constexpr StreamingPace PaceOf(REFERENCE_TIME sampleDuration)
{
    return {.perSample = std::chrono::nanoseconds(sampleDuration * 100 / Speed)};
}

// The process's resident set and its peak, in KiB, from /proc.
struct ResidentSet {
    long current = 0;
    long peak = 0;
};

ResidentSet ReadResidentSet()
{
    ResidentSet set;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        long kibibytes = 0;
        fields >> key >> kibibytes;
        if (key == "VmRSS:") {
            set.current = kibibytes;
        } else if (key == "VmHWM:") {
            set.peak = kibibytes;
        }
    }
    return set;
}

// What the application thread does with the filter in one cycle, while
// both streams run.
enum class StateRun {
    PauseRunPause,
    RunOnly,
    PauseOnly,
    RunPauseRun
};

HRESULT Enter(MuxFilter& filter, bool run)
{
    return run ? filter.Run(0) : filter.Pause();
}

class Soak : public LiveObjectsBalanced {
protected:
    void Connect(bool swapped)
    {
        const auto& config = EncodedAudioOf(AudioOptions).adts.audioSpecificConfig;
        ASSERT_EQ(video.ConnectTo(filter.Pin(swapped ? 1 : 0),
                                  H264Type(VideoFrame, VideoOptions.width, VideoOptions.height), 1 << 16, 8),
                  S_OK);
        ASSERT_EQ(audio.ConnectTo(filter.Pin(swapped ? 0 : 1),
                                  AacType(AudioOptions.sampleRate, AudioOptions.channels, {config[0], config[1]}), 4096,
                                  8),
                  S_OK);
    }

    void Disconnect()
    {
        for (int index : {0, 1}) {
            ASSERT_EQ(filter.Pin(index)->Disconnect(), S_OK);
        }
    }

    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter;
};

TEST_F(Soak, HundredsOfRunsLoseNothingAndKeepMemoryFlat)
{
    filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
    Connect(false);
    const std::filesystem::path folder = OutputDirectory("reliability-soak");
    std::size_t videoTotal = 0;
    std::size_t audioTotal = 0;
    long blocksAfterWarmUp = 0;
    long residentAfterWarmUp = 0;
    const auto started = std::chrono::steady_clock::now();

    for (int cycle = 0; cycle < Cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (cycle > 0 && cycle % 5 == 0) {
            Disconnect();
            Connect(cycle % 10 == 0);
        }
        const std::filesystem::path path = folder / ("cycle-" + std::to_string(cycle) + ".mp4");
        std::filesystem::remove(path);
        ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
        ASSERT_EQ(video.Commit(), S_OK);
        ASSERT_EQ(audio.Commit(), S_OK);

        const auto states = static_cast<StateRun>(cycle % 4);
        const bool startRunning = states == StateRun::RunOnly || states == StateRun::RunPauseRun;
        ASSERT_EQ(Enter(*filter, startRunning), S_OK);
        std::size_t videoTaken = 0;
        std::size_t audioTaken = 0;
        {
            StreamingThread videoThread(video, EncodedVideoOf(VideoOptions).samples, VideoFrame, PaceOf(VideoFrame));
            StreamingThread audioThread(audio, EncodedAudioOf(AudioOptions).samples, AudioFrame, PaceOf(AudioFrame));
            std::this_thread::sleep_for(PhaseLength);
            if (states == StateRun::PauseRunPause || states == StateRun::RunPauseRun) {
                ASSERT_EQ(Enter(*filter, !startRunning), S_OK);
                std::this_thread::sleep_for(PhaseLength);
                ASSERT_EQ(Enter(*filter, startRunning), S_OK);
                std::this_thread::sleep_for(PhaseLength);
            }
            // The streams end before Stop: what they were given is what the
            // file must hold.
            videoThread.End();
            audioThread.End();
            EXPECT_EQ(videoThread.Unexpected(), std::vector<HRESULT>{});
            EXPECT_EQ(audioThread.Unexpected(), std::vector<HRESULT>{});
            videoTaken = videoThread.Taken();
            audioTaken = audioThread.Taken();
        }
        ASSERT_EQ(filter->Stop(), S_OK);
        EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
        EXPECT_EQ(filter->QueuedEntryCount(), 0u);

        const RecordedFile recorded = ReadRecordedFile(path);
        ASSERT_TRUE(recorded.readable) << recorded.problem;
        EXPECT_EQ(recorded.videoSamples, videoTaken);
        EXPECT_EQ(recorded.audioSamples, audioTaken);
        const ProbedFile probed = Probe(path);
        ASSERT_EQ(probed.streams.size(), 2u);
        for (const ProbedStream& stream : probed.streams) {
            const std::size_t taken = stream.codecType == "video" ? videoTaken : audioTaken;
            EXPECT_EQ(stream.readFrames, static_cast<std::int64_t>(taken)) << stream.codecType;
        }
        if (cycle % 40 == 0) {
            EXPECT_EQ(DecodeErrors(path), "");
        }
        std::filesystem::remove(path);
        videoTotal += videoTaken;
        audioTotal += audioTaken;

        // Between runs the filter holds the same blocks (its converters'
        // buffers), and the process no more memory, than after warming up.
        if (cycle == WarmUpCycles) {
            blocksAfterWarmUp = HeapBlocksInUse();
            residentAfterWarmUp = ReadResidentSet().current;
        } else if (cycle > WarmUpCycles) {
            EXPECT_EQ(HeapBlocksInUse(), blocksAfterWarmUp);
        }
        if (HasFatalFailure()) {
            return;
        }
    }
    const ResidentSet resident = ReadResidentSet();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << "soak: " << Cycles << " cycles in " << seconds << " s, " << Cycles << " files checked, " << videoTotal
              << " pictures and " << audioTotal << " audio frames ("
              << videoTotal / static_cast<std::size_t>(VideoOptions.framesPerSecond) << " s of video), resident "
              << residentAfterWarmUp / 1024 << " MiB after warming up, " << resident.current / 1024
              << " MiB at the end, peak " << resident.peak / 1024 << " MiB\n";
    // Flat: no growth beyond what the allocator's caching might explain.
    EXPECT_LT(resident.current, residentAfterWarmUp + 64 * 1024);
    filter->JoinFilterGraph(nullptr, nullptr);
}

} // namespace
} // namespace orvelle::test

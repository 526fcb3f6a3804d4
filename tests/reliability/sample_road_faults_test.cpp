// Every allocation, thread and event that a recording needs, from Run to the
// finished file, made to fail in turn: a clean run is counted first, then
// run again once for each call k with call k failing. Whatever fails, the
// filter gives the documented answers, reports a lost sample or file once
// with EC_ERRORABORT (or loses nothing), stops, records the next file whole
// and goes without leaving a block behind.
#include "platform/native/testing/faults.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/reliability/stepped_clock.h"
#include "tests/support/mp4_library.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME VideoFrame = UnitsPerSecond / 25;
constexpr REFERENCE_TIME AudioFrame = 1024 * UnitsPerSecond / 48000;

Bytes FilledSlice(std::size_t size, BYTE fill)
{
    Bytes slice(size, fill);
    slice[0] = 0x41;
    return slice;
}

// What one pass along the road gave back.
struct RoadAnswers {
    HRESULT run = E_FAIL;
    std::vector<HRESULT> receives;
    HRESULT stop = E_FAIL;
    std::vector<PostedEvent> errors;
    std::size_t queuedAfterStop = 0;
    RecordedFile file;
    bool fileExists = false;
};

// A muxer in a graph with a video and an audio source, whose worker moves
// only when the road steps it.
class Road {
public:
    Road()
    {
        filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
        EXPECT_EQ(video.ConnectTo(filter.Pin(0), H264Type()), S_OK);
        EXPECT_EQ(audio.ConnectTo(filter.Pin(1), AacType()), S_OK);
    }
    ~Road()
    {
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
    }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // Runs, delivers both streams over two scheduled ticks and the final
    // call, ends them and stops. `window` runs first, so that the caller can
    // arm a fault for exactly this stretch.
    RoadAnswers Travel(const std::string& name, const std::function<void()>& window)
    {
        const std::filesystem::path path = FreshOutputPath(name);
        EXPECT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
        EXPECT_EQ(video.Commit(), S_OK);
        EXPECT_EQ(audio.Commit(), S_OK);
        const int errorsBefore = graph.CountOf(EC_ERRORABORT);
        const auto failed = [&] { return graph.CountOf(EC_ERRORABORT) > errorsBefore; };

        RoadAnswers answers;
        window();
        answers.run = filter->Run(0);
        if (answers.run == S_OK) {
            EXPECT_TRUE(clock.AwaitWaiting(failed));
            DeliverVideo(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 1, answers);
            DeliverAudio(Bytes(300, 0x21), 0, answers);
            DeliverAudio(Bytes(310, 0x22), 1, answers);
            // Bytes without a stop time wait for the next sample's.
            answers.receives.push_back(video.Deliver(AnnexB({SliceUnit()}), VideoFrame, 0, SampleTimes::StartOnly));
            DeliverVideo(AnnexB({FilledSlice(5000, 0x5A)}), 2, answers);
            EXPECT_TRUE(clock.Step(failed));
            DeliverVideo(AnnexB({SliceUnit(), FilledSlice(900, 0x33)}), 3, answers);
            DeliverAudio(Bytes(1500, 0x23), 2, answers);
            // Larger than every buffer so far: they all grow.
            DeliverVideo(AnnexB({FilledSlice(60000, 0x44)}), 4, answers);
            EXPECT_TRUE(clock.Step(failed));
            for (int index = 0; index < 3; ++index) {
                DeliverVideo(AnnexB({FilledSlice(700 + 10 * index, 0x50)}), 5 + index, answers);
                DeliverAudio(Bytes(320, 0x24), 3 + index, answers);
            }
            answers.receives.push_back(video.SendEndOfStream());
            answers.receives.push_back(audio.SendEndOfStream());
        }
        answers.stop = filter->Stop();
        answers.queuedAfterStop = filter->QueuedEntryCount();
        for (const PostedEvent& event : graph.Events()) {
            if (event.code == EC_ERRORABORT) {
                answers.errors.push_back(event);
            }
        }
        answers.errors.erase(answers.errors.begin(), answers.errors.begin() + errorsBefore);
        answers.fileExists = std::filesystem::exists(path);
        if (answers.fileExists && std::filesystem::file_size(path) > 0) {
            answers.file = ReadRecordedFile(path);
        }
        return answers;
    }

private:
    void DeliverVideo(const Bytes& sample, int frame, RoadAnswers& answers)
    {
        answers.receives.push_back(video.Deliver(sample, (frame - 1) * VideoFrame, frame * VideoFrame));
    }
    void DeliverAudio(const Bytes& frameBytes, int frame, RoadAnswers& answers)
    {
        answers.receives.push_back(audio.Deliver(frameBytes, frame * AudioFrame, (frame + 1) * AudioFrame));
    }

    ComApartment apartment;
    RecordingGraph graph;
    SteppedClock clock;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter{clock};
};

struct SiteCase {
    const char* name;
    FaultSite site;
};

class SampleRoadFaults : public LiveObjectsBalanced, public testing::WithParamInterface<SiteCase> {
protected:
    ScopedFaults faults;
};

// What the clean road gives: seven access units and six audio frames.
constexpr std::size_t VideoSamples = 7;
constexpr std::size_t AudioSamples = 6;

TEST_P(SampleRoadFaults, EveryFailureIsAnsweredReportedOnceAndRecoveredFrom)
{
    const FaultSite site = GetParam().site;
    if (site == FaultSite::HeapAlloc && !BundledMp4Library) {
        GTEST_SKIP() << "the allocations failed in turn include the bundled MP4 library's own, each of which it "
                        "answers; another libmp4v2 is linked, which allocates otherwise";
    }
    const long blocksAtStart = HeapBlocksInUse();
    long calls = 0;
    {
        Road road;
        const RoadAnswers clean = road.Travel("clean.mp4", [] { ResetFaults(); });
        calls = CallsSeen(site);
        ASSERT_EQ(clean.run, S_OK);
        EXPECT_EQ(clean.receives, std::vector<HRESULT>(clean.receives.size(), S_OK));
        EXPECT_TRUE(clean.errors.empty());
        ASSERT_TRUE(clean.file.readable) << clean.file.problem;
        EXPECT_EQ(clean.file.videoSamples, VideoSamples);
        EXPECT_EQ(clean.file.audioSamples, AudioSamples);
    }
    EXPECT_EQ(HeapBlocksInUse(), blocksAtStart);
    std::cout << GetParam().name << ": " << calls << " calls on the road, each made to fail in turn\n";

    for (long failing = 0; failing < calls; ++failing) {
        SCOPED_TRACE(std::string(GetParam().name) + " call " + std::to_string(failing));
        {
            Road road;
            const RoadAnswers faulted = road.Travel("faulted.mp4", [&] {
                ResetFaults();
                InjectFault(site, failing);
            });
            ResetFaults();
            // Only the worker's thread or event can keep the filter from running.
            if (faulted.run != S_OK) {
                EXPECT_EQ(faulted.run, E_FAIL);
                EXPECT_TRUE(site == FaultSite::ThreadCreation || site == FaultSite::EventCreation);
                EXPECT_FALSE(faulted.fileExists);
            }
            EXPECT_EQ(faulted.stop, S_OK);
            EXPECT_EQ(faulted.queuedAfterStop, 0u);
            ASSERT_LE(faulted.errors.size(), 1u) << "reported more than once";
            for (const HRESULT answer : faulted.receives) {
                // After the writer failed, samples are dropped, and said so.
                EXPECT_TRUE(answer == S_OK || (answer == S_FALSE && !faulted.errors.empty())) << std::hex << answer;
            }
            if (faulted.errors.empty()) {
                // Not reported: then nothing may be missing.
                if (faulted.run == S_OK) {
                    ASSERT_TRUE(faulted.file.readable) << faulted.file.problem;
                    EXPECT_EQ(faulted.file.videoSamples, VideoSamples);
                    EXPECT_EQ(faulted.file.audioSamples, AudioSamples);
                }
            } else {
                const LONG_PTR reason = faulted.errors[0].param1;
                EXPECT_TRUE(reason == FileCreateError || reason == FileWriteError) << std::hex << reason;
                if (reason == FileCreateError) {
                    EXPECT_FALSE(faulted.fileExists) << "a file that could not be made was left behind";
                } else {
                    // What was written before the failure is a finished file.
                    ASSERT_TRUE(faulted.file.readable) << faulted.file.problem;
                    EXPECT_LE(faulted.file.videoSamples, VideoSamples);
                    EXPECT_LE(faulted.file.audioSamples, AudioSamples);
                }
            }

            // The same filter records the next file whole.
            const RoadAnswers next = road.Travel("next.mp4", [] {});
            EXPECT_EQ(next.run, S_OK);
            EXPECT_TRUE(next.errors.empty());
            EXPECT_EQ(next.file.videoSamples, VideoSamples);
            EXPECT_EQ(next.file.audioSamples, AudioSamples);
        }
        EXPECT_EQ(HeapBlocksInUse(), blocksAtStart);
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, SampleRoadFaults,
                         testing::Values(SiteCase{"HeapAlloc", FaultSite::HeapAlloc},
                                         SiteCase{"TaskMemAlloc", FaultSite::TaskMemAlloc},
                                         SiteCase{"CreateInstance", FaultSite::CreateInstance},
                                         SiteCase{"ThreadCreation", FaultSite::ThreadCreation},
                                         SiteCase{"EventCreation", FaultSite::EventCreation}),
                         [](const testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

// Memory bounded whatever the producer's speed: a sample that takes the queue
// past its cap has its Receive wait until the writer has caught up, so a
// producer faster than the writer is held back instead of growing the queue.
// A state change, a flush or the writer's failure lets a waiting Receive go
// at once, nothing received before Stop is lost, and nothing deadlocks.
#include "platform/native/testing/faults.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/reliability/stepped_clock.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME VideoFrame = UnitsPerSecond / 25;
constexpr REFERENCE_TIME AudioFrame = 1024 * UnitsPerSecond / 48000;
constexpr std::size_t LargeUnitBytes = std::size_t{1} << 20;
// Larger than a block of the filter's ring may be: its block comes from the heap.
constexpr std::size_t HugeUnitBytes = MuxFilter::EntryBlockBytes / 4 + 4096;
// Only against a hang: every wait here ends in milliseconds.
constexpr auto HangBound = std::chrono::seconds(60);

// A picture of about `bytes`, with a pattern that holds no start code; the
// first carries the parameter sets.
Bytes Picture(std::size_t index, std::size_t bytes)
{
    Bytes slice = index == 0 ? IdrUnit() : SliceUnit();
    slice.resize(bytes, 0xA5);
    return index == 0 ? AnnexB({SpsUnit(), PpsUnit(), slice}) : AnnexB({slice});
}

std::vector<Bytes> Pictures(std::size_t count, std::size_t bytes)
{
    std::vector<Bytes> pictures;
    for (std::size_t index = 0; index < count; ++index) {
        pictures.push_back(Picture(index, bytes));
    }
    return pictures;
}

// Pictures of LargeUnitBytes, as many as take the queue just past its cap:
// the Receive of the last one waits.
std::vector<Bytes> PicturesUpToTheCap()
{
    return Pictures(MuxFilter::QueueCapBytes / LargeUnitBytes, LargeUnitBytes);
}

bool AwaitTrue(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + HangBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

// Delivers `count` units through `pin` from a thread of its own (`units`
// round and round, all of them once by default), stamped one after another,
// and stops at the first answer other than S_OK.
class Producer {
public:
    Producer(UpstreamPin& pin, std::vector<Bytes> units, REFERENCE_TIME duration, MuxFilter& filter,
             std::size_t count = 0)
        : thread([this, &pin, units = std::move(units), duration, &filter, count] {
              const std::size_t total = count == 0 ? units.size() : count;
              for (std::size_t index = 0; index < total; ++index) {
                  const auto start = static_cast<REFERENCE_TIME>(index) * duration;
                  const HRESULT answer = pin.Deliver(units[index % units.size()], start, start + duration);
                  if (answer != S_OK) {
                      std::lock_guard guard(lock);
                      refusal = answer;
                      break;
                  }
                  // Nothing else is delivered on this pin until the next
                  // Receive, so this is the most the producer ever leaves.
                  mostQueuedAfterReceive = std::max(mostQueuedAfterReceive.load(), filter.QueuedBytes());
                  ++taken;
              }
              done = true;
          })
    {}
    ~Producer() { thread.join(); }
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    std::size_t Taken() const { return taken; }
    bool Done() const { return done; }
    std::size_t MostQueuedAfterReceive() const { return mostQueuedAfterReceive; }
    HRESULT Refusal() const
    {
        std::lock_guard guard(lock);
        return refusal;
    }

private:
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> done{false};
    std::atomic<std::size_t> mostQueuedAfterReceive{0};
    mutable std::mutex lock;
    HRESULT refusal = S_OK;
    std::thread thread;
};

// A muxer whose writer drains only when the test steps it: as slow a writer
// as the test makes it.
class BackPressure : public LiveObjectsBalanced {
protected:
    BackPressure()
    {
        filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
        EXPECT_EQ(video.ConnectTo(filter.Pin(0), H264Type(VideoFrame), HugeUnitBytes + 4096, 2), S_OK);
    }
    ~BackPressure() override
    {
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
    }

    bool WriterFailed() const { return graph.CountOf(EC_ERRORABORT) > 0; }
    bool AwaitWriterWaiting()
    {
        return clock.AwaitWaiting([this] { return WriterFailed(); });
    }
    bool AwaitHeldBack() const
    {
        return AwaitTrue([this] { return filter->SamplesHeldBack() > 0; });
    }

    ComApartment apartment;
    RecordingGraph graph;
    SteppedClock clock;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter{clock};
    std::filesystem::path path = FreshOutputPath("back-pressure.mp4");
};

TEST_F(BackPressure, TheQueueStaysWithinItsCapWhileTheWriterIsBehind)
{
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_TRUE(AwaitWriterWaiting());
    // Three times what the cap holds.
    constexpr std::size_t Units = 3 * MuxFilter::QueueCapBytes / LargeUnitBytes;
    std::size_t holds = 0;
    std::size_t mostQueued = 0;
    {
        Producer producer(video, Pictures(Units, LargeUnitBytes), VideoFrame, *filter);
        while (!producer.Done()) {
            ASSERT_TRUE(AwaitTrue([&] { return producer.Done() || filter->SamplesHeldBack() > 0; }));
            if (producer.Done()) {
                break;
            }
            ++holds;
            // The sample that went past the cap is queued; no other comes.
            mostQueued = std::max(mostQueued, filter->QueuedBytes());
            ASSERT_TRUE(clock.Step([this] { return WriterFailed(); }));
        }
        EXPECT_EQ(producer.Refusal(), S_OK);
        EXPECT_EQ(producer.Taken(), Units);
        EXPECT_LE(producer.MostQueuedAfterReceive(), MuxFilter::QueueCapBytes);
    }
    EXPECT_GE(holds, 2u);
    EXPECT_GT(mostQueued, MuxFilter::QueueCapBytes);
    EXPECT_LE(mostQueued, MuxFilter::QueueCapBytes + LargeUnitBytes + 64);

    ASSERT_EQ(filter->Stop(), S_OK);
    const RecordedFile recorded = ReadRecordedFile(path);
    ASSERT_TRUE(recorded.readable) << recorded.problem;
    EXPECT_EQ(recorded.videoSamples, Units);
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
}

// What lets a waiting Receive go, done to a filter with a sample held back
// at the cap; the held sample is queued, and Stop writes it with the rest.
struct Release {
    const char* name;
    std::function<void(MuxFilter&, UpstreamPin&)> act;
};

const Release Releases[] = {
    {"Pause", [](MuxFilter& filter, UpstreamPin&) { EXPECT_EQ(filter.Pause(), S_OK); }},
    {"Run",
     [](MuxFilter& filter, UpstreamPin&) {
         EXPECT_EQ(filter.Pause(), S_OK);
         EXPECT_EQ(filter.Run(0), S_OK);
     }},
    {"Flush",
     [](MuxFilter&, UpstreamPin& pin) {
         EXPECT_EQ(pin.SendBeginFlush(), S_OK);
         EXPECT_EQ(pin.SendEndFlush(), S_OK);
     }},
    {"Stop", [](MuxFilter& filter, UpstreamPin&) { EXPECT_EQ(filter.Stop(), S_OK); }},
};

class BackPressureRelease : public BackPressure, public testing::WithParamInterface<Release> {};

TEST_P(BackPressureRelease, LetsAHeldSampleGoAndStopWritesIt)
{
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_TRUE(AwaitWriterWaiting());
    const std::vector<Bytes> pictures = PicturesUpToTheCap();
    {
        Producer producer(video, pictures, VideoFrame, *filter);
        ASSERT_TRUE(AwaitHeldBack());
        EXPECT_EQ(producer.Taken(), pictures.size() - 1);
        GetParam().act(*filter, video);
        ASSERT_TRUE(AwaitTrue([&] { return producer.Done(); })) << "the held Receive never returned";
        EXPECT_EQ(producer.Refusal(), S_OK);
        EXPECT_EQ(producer.Taken(), pictures.size());
    }
    EXPECT_EQ(filter->SamplesHeldBack(), 0u);
    ASSERT_EQ(filter->Stop(), S_OK);
    const RecordedFile recorded = ReadRecordedFile(path);
    ASSERT_TRUE(recorded.readable) << recorded.problem;
    EXPECT_EQ(recorded.videoSamples, pictures.size());
}

INSTANTIATE_TEST_SUITE_P(Changes, BackPressureRelease, testing::ValuesIn(Releases),
                         [](const testing::TestParamInfo<Release>& info) { return std::string(info.param.name); });

TEST_F(BackPressure, AFailedWriterLetsAHeldSampleGo)
{
    ScopedFaults faults;
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_TRUE(AwaitWriterWaiting());
    std::vector<Bytes> pictures = PicturesUpToTheCap();
    ASSERT_EQ(video.Deliver(pictures[0], 0, VideoFrame), S_OK);
    // The block of a huge picture, which comes from the heap, cannot be had:
    // the writer fails when it meets the loss.
    InjectFault(FaultSite::HeapAlloc, 0);
    ASSERT_EQ(video.Deliver(Picture(1, HugeUnitBytes), VideoFrame, 2 * VideoFrame), S_OK);
    ResetFaults();
    // The rest of the pictures up to the cap, and two past it.
    pictures.erase(pictures.begin());
    pictures.resize(pictures.size() + 2, Picture(1, LargeUnitBytes));
    {
        Producer producer(video, pictures, VideoFrame, *filter);
        ASSERT_TRUE(AwaitHeldBack());
        ASSERT_TRUE(clock.Step([this] { return WriterFailed(); }));
        ASSERT_TRUE(AwaitTrue([&] { return producer.Done(); })) << "the held Receive never returned";
        // The held sample was taken; the next is dropped, as every sample
        // after a failure is.
        EXPECT_EQ(producer.Taken(), pictures.size() - 2);
        EXPECT_EQ(producer.Refusal(), S_FALSE);
    }
    EXPECT_EQ(filter->QueuedBytes(), 0u);
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 1);
    const RecordedFile recorded = ReadRecordedFile(path);
    ASSERT_TRUE(recorded.readable) << recorded.problem;
    EXPECT_EQ(recorded.videoSamples, 1u);
}

// Both producers at full speed, held at the cap again and again while the
// application flushes, the writer drains, the graph pauses or runs and then
// stops: no deadlock, no data race (under ThreadSanitizer), every sample
// taken before the stop in a finished file, and nothing left behind.
TEST_F(BackPressure, ProducersHeldAtTheCapThroughFlushesStateChangesAndStops)
{
    constexpr int Runs = 4;
    constexpr std::size_t Endless = 1'000'000;
    ASSERT_EQ(audio.ConnectTo(filter.Pin(1), AacType(), 4096, 4), S_OK);
    const std::vector<Bytes> pictures = Pictures(4, LargeUnitBytes);
    const std::vector<Bytes> frames = {Bytes(400, 0x21), Bytes(380, 0x23)};
    // The converters keep their scratch blocks from one run to the next.
    long blocksAfterFirstRun = 0;
    for (int run = 0; run < Runs; ++run) {
        const std::filesystem::path runPath = FreshOutputPath("held-at-the-cap-" + std::to_string(run) + ".mp4");
        ASSERT_EQ(filter->SetFileName(Wide(runPath).c_str(), nullptr), S_OK);
        ASSERT_EQ(video.Commit(), S_OK);
        ASSERT_EQ(audio.Commit(), S_OK);
        ASSERT_EQ(run % 2 == 0 ? filter->Run(0) : filter->Pause(), S_OK);
        ASSERT_TRUE(AwaitWriterWaiting());
        std::size_t videoTaken = 0;
        std::size_t audioTaken = 0;
        {
            Producer videoProducer(video, pictures, VideoFrame, *filter, Endless);
            Producer audioProducer(audio, frames, AudioFrame, *filter, Endless);
            ASSERT_TRUE(AwaitHeldBack());
            for (UpstreamPin* pin : {&video, &audio}) {
                ASSERT_EQ(pin->SendBeginFlush(), S_OK);
                ASSERT_EQ(pin->SendEndFlush(), S_OK);
            }
            ASSERT_TRUE(AwaitHeldBack());
            ASSERT_TRUE(clock.Step([this] { return WriterFailed(); }));
            ASSERT_TRUE(AwaitHeldBack());
            ASSERT_EQ(run % 2 == 0 ? filter->Pause() : filter->Run(0), S_OK);
            ASSERT_TRUE(AwaitHeldBack());
            videoTaken = videoProducer.Taken();
            audioTaken = audioProducer.Taken();
            ASSERT_EQ(filter->Stop(), S_OK);
            ASSERT_TRUE(AwaitTrue([&] { return videoProducer.Done() && audioProducer.Done(); }));
            for (const Producer* producer : {&videoProducer, &audioProducer}) {
                const HRESULT refusal = producer->Refusal();
                EXPECT_TRUE(refusal == VFW_E_WRONG_STATE || refusal == VFW_E_NOT_COMMITTED) << std::hex << refusal;
            }
        }
        EXPECT_EQ(filter->QueuedEntryCount(), 0u);
        EXPECT_EQ(filter->SamplesHeldBack(), 0u);
        const RecordedFile recorded = ReadRecordedFile(runPath);
        ASSERT_TRUE(recorded.readable) << runPath << ": " << recorded.problem;
        EXPECT_GE(recorded.videoSamples, videoTaken) << runPath;
        EXPECT_GE(recorded.audioSamples, audioTaken) << runPath;
        if (run == 0) {
            blocksAfterFirstRun = HeapBlocksInUse();
        }
    }
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
    EXPECT_EQ(HeapBlocksInUse(), blocksAfterFirstRun);
}

} // namespace
} // namespace orvelle::test

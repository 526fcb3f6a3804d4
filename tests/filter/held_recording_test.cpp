// What reaches the file around the state changes, with the worker held at
// its first tick so that nothing is written before the final call: Stop
// writes everything queued before it, and samples that arrive between Pause
// and the file's creation are kept.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/box_reader.h"
#include "tests/support/media.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / 25;
constexpr int Units = 30;

// Access unit `index` of a small stream: parameter sets and an IDR slice
// first, then slices whose second byte tells them apart.
Bytes AccessUnitSample(int index)
{
    const BYTE tag = static_cast<BYTE>(0x10 + index);
    if (index == 0) {
        return AnnexB({SpsUnit(), PpsUnit(), {0x65, tag, 0x84, 0x21}});
    }
    return AnnexB({{0x41, tag, 0x02, 0x2F}});
}

// The sample the file should hold for it: the slice behind its length.
Bytes StoredSample(int index)
{
    const Bytes sample = AccessUnitSample(index);
    const std::size_t sliceStart = index == 0 ? 4 + SpsUnit().size() + 4 + PpsUnit().size() + 4 : 4;
    Bytes stored{0, 0, 0, static_cast<BYTE>(sample.size() - sliceStart)};
    stored.insert(stored.end(), sample.begin() + static_cast<std::ptrdiff_t>(sliceStart), sample.end());
    return stored;
}

class HeldRecording : public MuxFilterTest {
protected:
    HeldRecording() { Connect(video, 0, H264Type(FrameDuration)); }

    void DeliverUnits()
    {
        for (int index = 0; index < Units; ++index) {
            const REFERENCE_TIME start = index * FrameDuration;
            ASSERT_EQ(video.Deliver(AccessUnitSample(index), start, start + FrameDuration), S_OK);
        }
    }

    // The file's one track holds every unit, in order, unchanged.
    static void ExpectEveryUnit(const std::filesystem::path& path)
    {
        const Bytes file = ReadFileBytes(path);
        const LoadedBox moov(path, "moov");
        const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
        ASSERT_EQ(tracks.size(), 1u);
        ASSERT_EQ(tracks[0].samples.size(), static_cast<std::size_t>(Units));
        for (int index = 0; index < Units; ++index) {
            const IndexedSample& sample = tracks[0].samples[static_cast<std::size_t>(index)];
            const Bytes expected = StoredSample(index);
            ASSERT_EQ(sample.size, expected.size()) << index;
            ASSERT_LE(sample.offset + sample.size, file.size()) << index;
            EXPECT_TRUE(
                std::equal(expected.begin(), expected.end(), file.begin() + static_cast<std::ptrdiff_t>(sample.offset)))
                << index;
            EXPECT_EQ(sample.duration, 3600u) << index;
            EXPECT_EQ(sample.sync, index == 0) << index;
        }
    }
};

TEST_F(HeldRecording, StopWritesEverythingQueuedBeforeIt)
{
    const std::filesystem::path path = NameOutput("queued-at-stop.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    // The file is open and the worker waits for a tick that never comes.
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    DeliverUnits();
    ASSERT_EQ(filter->QueuedEntryCount(), static_cast<std::size_t>(Units + 1));
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);
    ExpectEveryUnit(path);
}

TEST_F(HeldRecording, SamplesRightAfterPauseReachTheFileOfEachRun)
{
    for (const char* name : {"first-run.mp4", "second-run.mp4"}) {
        const std::filesystem::path path = NameOutput(name);
        ASSERT_EQ(video.Commit(), S_OK);
        ASSERT_EQ(filter->Pause(), S_OK);
        // Most likely before the worker has created the file.
        DeliverUnits();
        ASSERT_EQ(filter->Stop(), S_OK);
        ExpectEveryUnit(path);
    }
}

TEST_F(HeldRecording, AQueuePastTheMarkIsWrittenBeforeTheTickComes)
{
    const std::filesystem::path path = NameOutput("drained-early.mp4");
    clock.honourWakes = true;
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    // A byte pattern that holds no start code, nearly filling each sample.
    const Bytes large(60000, 0xA5);
    constexpr int LargeUnits = 160;
    static_assert(LargeUnits * std::size_t{60000} > MuxFilter::QueueWakeBytes);
    for (int index = 0; index < LargeUnits; ++index) {
        Bytes slice = index == 0 ? IdrUnit() : SliceUnit();
        slice.insert(slice.end(), large.begin(), large.end());
        const Bytes sample = index == 0 ? AnnexB({SpsUnit(), PpsUnit(), slice}) : AnnexB({slice});
        const REFERENCE_TIME start = index * FrameDuration;
        ASSERT_EQ(video.Deliver(sample, start, start + FrameDuration), S_OK);
    }
    // The tick never comes, so only an early wake lets entries leave.
    for (int waited = 0; filter->QueuedBytes() >= MuxFilter::QueueWakeBytes && waited < 60000; ++waited) {
        Sleep(1);
    }
    EXPECT_LT(filter->QueuedBytes(), MuxFilter::QueueWakeBytes);
    EXPECT_GE(clock.WakeCount(), 1u);
    EXPECT_EQ(clock.StoppedWaitCount(), 0u);
    ASSERT_EQ(filter->Stop(), S_OK);
    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].samples.size(), static_cast<std::size_t>(LargeUnits));
}

} // namespace
} // namespace orvelle::test

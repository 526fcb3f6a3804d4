// What the core allocates and frees: every entry block freed exactly once on
// every path, buffers reused without allocating, and allocation failures
// reported through the queue instead of losing bytes silently. These need the
// native heap's counters and fault injection.
#include "core/byte_buffer.h"
#include "core/entry_block_ring.h"
#include "core/entry_queue.h"
#include "core/mp4_writer.h"
#include "core/nal_unit_list.h"

#include "platform/native/testing/faults.h"
#include "tests/core/core_fixtures.h"
#include "tests/core/fake_mp4.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using orvelle::AllocateEntryData;
using orvelle::ByteBuffer;
using orvelle::EntryBlockRing;
using orvelle::EntryData;
using orvelle::EntryKind;
using orvelle::EntryQueue;
using orvelle::MuxEntry;
using orvelle::NalUnitList;
using orvelle::TickCode;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::CallsSeen;
using orvelle::test::CoreRig;
using orvelle::test::FakeMp4Scope;
using orvelle::test::FaultSite;
using orvelle::test::HeapBlocksInUse;
using orvelle::test::IdrUnit;
using orvelle::test::InjectFault;
using orvelle::test::PpsUnit;
using orvelle::test::ScopedFaults;
using orvelle::test::SliceUnit;
using orvelle::test::SpsUnit;
using orvelle::test::TakenEntry;

// REFERENCE_TIME counts 100 ns units, so this is 40 ms.
constexpr REFERENCE_TIME FrameTime = 400000;

// No ring is passed, so each successful call adds one block to HeapBlocksInUse(), which the counts
// in the tests rely on.
MuxEntry Entry(EntryKind kind, std::uint32_t size)
{
    return MuxEntry{.kind = kind, .data = AllocateEntryData(size), .size = size};
}

TEST(EntryBlocks, TheRingsRegionIsOneHeapBlockUntilTrimmedWithNothingOut)
{
    // Counts are compared with a baseline because other code in the process may hold blocks of its
    // own.
    const long baseline = HeapBlocksInUse();
    EntryBlockRing ring(1 << 20);
    {
        const EntryData first = AllocateEntryData(1000, &ring);
        const EntryData second = AllocateEntryData(1000, &ring);
        // Both blocks are carved from the ring's region, so the heap sees one block and not two.
        EXPECT_EQ(HeapBlocksInUse(), baseline + 1);
        ring.Trim();
        EXPECT_EQ(HeapBlocksInUse(), baseline + 1) << "blocks are out";
    }
    ring.Trim();
    EXPECT_EQ(HeapBlocksInUse(), baseline);
    // After a trim the ring must obtain a region again on demand. Declared after the ring, `again`
    // is released before the ring is destroyed.
    const EntryData again = AllocateEntryData(1000, &ring);
    EXPECT_EQ(ring.BlocksOut(), 1u);
}

TEST(EntryBlocks, ARingWhoseRegionCannotBeHadLeavesTheBlocksToTheHeap)
{
    ScopedFaults faults;
    EntryBlockRing ring(1 << 20);
    // The first allocation from here on is the ring's region, and it alone fails. The block then
    // comes from the heap, which is why the ring counts none out.
    InjectFault(FaultSite::HeapAlloc, 0);
    const EntryData data = AllocateEntryData(1000, &ring);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(ring.BlocksOut(), 0u);
}

TEST(EntryBlocks, DiscardAllFreesEveryQueuedBlockOnce)
{
    const long baseline = HeapBlocksInUse();
    EntryQueue queue;
    for (std::uint32_t i = 0; i < 5; ++i) {
        queue.Push(Entry(EntryKind::Video, 8 + i));
    }
    queue.Push(MuxEntry{}); // no block: nothing to free
    EXPECT_EQ(HeapBlocksInUse(), baseline + 5);
    {
        const MuxEntry first = queue.PopFront();
        EXPECT_EQ(HeapBlocksInUse(), baseline + 5) << "the popped record holds its block";
    }
    // The discarded return value frees its block at the end of the statement. With the block of
    // `first` that makes two of five gone, leaving three.
    queue.PopFront();
    EXPECT_EQ(HeapBlocksInUse(), baseline + 3);
    // TakeAll must leave the source queue empty: if records stayed in both queues, the second
    // DiscardAll below would free their blocks again.
    EntryQueue taken = queue.TakeAll();
    taken.DiscardAll();
    EXPECT_EQ(HeapBlocksInUse(), baseline);
    queue.DiscardAll();
    EXPECT_EQ(HeapBlocksInUse(), baseline);
}

TEST(EntryBlocks, HoldTheirBytesAlignedAndFailLikeTheHeap)
{
    ScopedFaults faults;
    const long baseline = HeapBlocksInUse();
    {
        const EntryData data = AllocateEntryData(1 << 20);
        ASSERT_NE(data, nullptr);
        // Writing every byte shows that the block really has the size asked for.
        std::memset(data.get(), 0xA5, 1 << 20);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data.get()) % alignof(std::max_align_t), 0u);
        EXPECT_EQ(HeapBlocksInUse(), baseline + 1);
    }
    EXPECT_EQ(HeapBlocksInUse(), baseline);

    InjectFault(FaultSite::HeapAlloc, 0);
    // A failed allocation gives a null pointer, so callers have to test for it; nothing is thrown.
    EXPECT_EQ(AllocateEntryData(16), nullptr);
}

TEST(ByteBufferMemory, ReuseAfterClearAllocatesNothing)
{
    ScopedFaults faults;
    ByteBuffer buffer;
    std::vector<BYTE> sample(100000, 0x42);
    ASSERT_TRUE(buffer.Append(sample));
    // The count is taken after the first Append, so the one growth to 100000 bytes is already
    // behind. Clear must keep that room, and Assign must replace the contents rather than add to
    // them.
    const long allocations = CallsSeen(FaultSite::HeapAlloc);
    for (int round = 0; round < 10; ++round) {
        buffer.Clear();
        ASSERT_TRUE(buffer.Append(sample));
        ASSERT_TRUE(buffer.Assign(sample));
    }
    EXPECT_EQ(CallsSeen(FaultSite::HeapAlloc), allocations);
    EXPECT_EQ(buffer.Size(), sample.size());
}

TEST(ByteBufferMemory, FailedGrowthKeepsTheContents)
{
    ScopedFaults faults;
    ByteBuffer buffer;
    const BYTE first[] = {1, 2, 3};
    ASSERT_TRUE(buffer.Append(first));
    std::vector<BYTE> large(1 << 16, 9);

    // The -1 makes all later allocations fail, so Append and Assign both meet the fault. Neither
    // may touch the old bytes before it has the new room.
    InjectFault(FaultSite::HeapAlloc, 0, -1);
    EXPECT_FALSE(buffer.Append(large));
    EXPECT_FALSE(buffer.Assign(large));
    EXPECT_EQ(std::vector<BYTE>(buffer.View().begin(), buffer.View().end()), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_TRUE(buffer.Append(std::span<const BYTE>{})) << "nothing to append needs no room";
}

TEST(ByteBufferMemory, FirstAllocationFailureLeavesItEmptyAndUsable)
{
    ScopedFaults faults;
    ByteBuffer buffer;
    const BYTE bytes[] = {5, 6};
    // Only one allocation fails, so the second Append shows that the buffer tries again, and the
    // size of 2 that nothing of the first attempt stayed.
    InjectFault(FaultSite::HeapAlloc, 0, 1);
    EXPECT_FALSE(buffer.Append(bytes));
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_TRUE(buffer.Append(bytes));
    EXPECT_EQ(buffer.Size(), 2u);
}

TEST(NalUnitListMemory, FailedGrowthKeepsTheUnitsAndReuseAllocatesNothing)
{
    ScopedFaults faults;
    NalUnitList list;
    const BYTE unit[] = {0x41, 0x9A};
    ASSERT_TRUE(list.Append(unit));
    const long allocations = CallsSeen(FaultSite::HeapAlloc);
    for (int round = 0; round < 10; ++round) {
        list.Clear();
        ASSERT_TRUE(list.Append(unit));
    }
    EXPECT_EQ(CallsSeen(FaultSite::HeapAlloc), allocations);

    // The first allocation's room fills up; growing past it fails.
    InjectFault(FaultSite::HeapAlloc, 0, -1);
    // Starts at 1 because the list still holds the unit from the last round above.
    std::uint64_t appended = 1;
    // Ends only because growth fails: the units that fit in the existing room are accepted first.
    while (list.Append(unit)) {
        ++appended;
    }
    EXPECT_GT(appended, 1u);
    // Each unit counts its 2 bytes and a 4-byte length, so 10 units would make 60. A partly added
    // unit would break the equality.
    EXPECT_EQ(list.LengthPrefixedSize(), appended * (4 + sizeof(unit)));
}

// The second argument of InjectFault is the number of allocations let through first, counted from
// the call. The tests therefore depend on the order in which the converter allocates, and a change
// to that order means revising the numbers.
class ConverterAllocationFailures : public testing::Test {
protected:
    void Capture()
    {
        // Parameter sets alone queue just the configuration record. Taking it out leaves the queue
        // empty, so what a test finds afterwards comes from its own sample.
        ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit()}), FrameTime), S_OK);
        ASSERT_EQ(rig.TakeQueued().size(), 1u);
    }

    // What the writer will meet and report: a record without data.
    static void ExpectLostRecord(const std::vector<TakenEntry>& queued, EntryKind kind)
    {
        ASSERT_FALSE(queued.empty());
        EXPECT_FALSE(queued.back().hasData);
        EXPECT_EQ(queued.back().kind, kind);
    }

    CoreRig rig;
    ScopedFaults faults;
};

TEST_F(ConverterAllocationFailures, VideoConfigurationBlockLeavesItUncaptured)
{
    InjectFault(FaultSite::HeapAlloc, 1, 1); // the SPS copy passes
    // The sample is still answered with S_OK; the loss travels through the queue as a record
    // without data, for the writer to report.
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), FrameTime), S_OK);
    EXPECT_FALSE(rig.intake.Video().ConfigurationCaptured());
    ExpectLostRecord(rig.TakeQueued(), EntryKind::Video);
}

TEST_F(ConverterAllocationFailures, AccessUnitBlock)
{
    Capture();
    InjectFault(FaultSite::HeapAlloc, 1, 1); // the unit's scratch passes
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit()}), 2 * FrameTime), S_OK);
    ExpectLostRecord(rig.TakeQueued(), EntryKind::Video);
}

TEST_F(ConverterAllocationFailures, PendingBytesThatCannotBeKept)
{
    Capture();
    InjectFault(FaultSite::HeapAlloc, 0, 1);
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 0), S_OK);
    // Nothing of the sample may stay behind as pending, or a later access unit would begin with
    // the remains of a lost one.
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);
    ExpectLostRecord(rig.TakeQueued(), EntryKind::Video);
}

TEST_F(ConverterAllocationFailures, UnitScratchThatCannotGrow)
{
    Capture();
    // Letting no allocation pass hits the scratch itself, where AccessUnitBlock lets it through
    // and hits the block after it.
    InjectFault(FaultSite::HeapAlloc, 0, 1);
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit()}), 2 * FrameTime), S_OK);
    ExpectLostRecord(rig.TakeQueued(), EntryKind::Video);
}

TEST_F(ConverterAllocationFailures, AudioConfigurationBlockIsRetriedWithTheNextFrame)
{
    InjectFault(FaultSite::HeapAlloc, 0, 1);
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    EXPECT_FALSE(rig.intake.Audio().ConfigurationCaptured());
    std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u) << "the lost configuration, and no frame without one";
    ExpectLostRecord(queued, EntryKind::Audio);

    ASSERT_EQ(rig.Audio({0x22}), S_OK);
    queued = rig.TakeQueued();
    // The configuration is queued again ahead of the new frame. Frame 0x21 is gone, since it had
    // no configuration to follow.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(queued[0].hasData);
    EXPECT_EQ(queued[1].bytes, (Bytes{0x22}));
}

TEST_F(ConverterAllocationFailures, AudioFrameBlockIsReportedByTheWriter)
{
    FakeMp4Scope fake;
    rig.ResetForRun("out.mp4", {.audio = true});
    ASSERT_TRUE(rig.writer.WriterTick(TickCode::First()));
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    // Set after the first frame, so the configuration and 0x21 have their blocks and 0x22 loses
    // its own. 0x23 is queued behind the gap and must not be written.
    InjectFault(FaultSite::HeapAlloc, 0, 1);
    ASSERT_EQ(rig.Audio({0x22}), S_OK);
    ASSERT_EQ(rig.Audio({0x23}), S_OK);
    EXPECT_FALSE(rig.writer.WriterTick(TickCode::Covering(1)));
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].param1, static_cast<LONG_PTR>(orvelle::FileWriteError));
    ASSERT_EQ(fake->files.size(), 1u);
    EXPECT_EQ(fake->files[0].samples.size(), 1u) << "written up to the lost frame";
}

TEST(WriterMemory, EveryBlockIsFreedExactlyOnce)
{
    FakeMp4Scope fake;
    const long baseline = HeapBlocksInUse();
    {
        CoreRig rig;
        rig.ResetForRun("out.mp4");
        ASSERT_TRUE(rig.writer.WriterTick(TickCode::First()));
        for (int i = 1; i <= 30; ++i) {
            ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), i * FrameTime, (i - 1) * FrameTime), S_OK);
            ASSERT_EQ(rig.Audio(Bytes(static_cast<std::size_t>(i), 0x5A)), S_OK);
            // Draining at 10, 20 and 30 mixes written, held back and queued entries before the
            // close.
            if (i % 10 == 0) {
                ASSERT_TRUE(rig.writer.WriterTick(TickCode::Covering(1)));
            }
        }
        for (int i = 31; i <= 40; ++i) {
            ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), i * FrameTime, (i - 1) * FrameTime), S_OK);
        }
        // Written and popped; held back for the file's order, or still
        // queued, and discarded by the close...
        rig.writer.CloseFile();
        const std::size_t written = fake->files[0].samples.size();
        EXPECT_GT(written, 0u);
        // Thirty pictures and thirty audio frames were queued before the last drain, so fewer than
        // 60 samples means that some of them waited in the writer.
        EXPECT_LT(written, 60u) << "some were held back";
        for (int i = 41; i <= 45; ++i) {
            ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), i * FrameTime), S_OK);
        }
        // ...and what is still queued goes with the owner.
    }
    EXPECT_EQ(HeapBlocksInUse(), baseline);
}

TEST(WriterMemory, AfterAFailureMemoryStaysFlatUntilTheNextRun)
{
    FakeMp4Scope fake;
    CoreRig rig;
    rig.ResetForRun("out.mp4", {.video = true});
    ASSERT_TRUE(rig.writer.WriterTick(TickCode::First()));
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), FrameTime), S_OK);
    // With the track marked as ended the only picture is not held back, so this drain reaches the
    // failing write.
    rig.writer.SetTrackEnded(orvelle::EntryKind::Video, true);
    fake->failWriteAt = 0;
    ASSERT_FALSE(rig.writer.WriterTick(TickCode::Covering(1)));

    const long afterFailure = HeapBlocksInUse();
    for (int i = 2; i < 500; ++i) {
        // S_FALSE says the sample was dropped. 498 rounds of three samples would show up in the
        // block count if anything were still kept, the untimed slices included.
        EXPECT_EQ(rig.Video(AnnexB({IdrUnit()}), i * FrameTime), S_FALSE);
        EXPECT_EQ(rig.Video(AnnexB({SliceUnit()}), 0), S_FALSE);
        EXPECT_EQ(rig.Audio(Bytes(300, 0x5A)), S_FALSE);
    }
    EXPECT_EQ(HeapBlocksInUse(), afterFailure);
    EXPECT_EQ(rig.QueuedCount(), 0u);
}

} // namespace

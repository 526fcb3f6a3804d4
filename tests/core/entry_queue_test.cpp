#include "core/entry_queue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using orvelle::AllocateEntryData;
using orvelle::AudioEntryKind;
using orvelle::EntryQueue;
using orvelle::FreeEntryData;
using orvelle::MuxEntry;
using orvelle::VideoEntryKind;

MuxEntry MakeEntry(std::int32_t kind, std::uint32_t tag)
{
    MuxEntry entry;
    entry.kind = kind;
    entry.size = sizeof(tag);
    entry.data = AllocateEntryData(entry.size);
    std::memcpy(entry.data, &tag, sizeof(tag));
    entry.duration = tag;
    entry.sync = tag % 2 == 0;
    return entry;
}

std::uint32_t TagOf(const MuxEntry& entry)
{
    std::uint32_t tag = 0;
    std::memcpy(&tag, entry.data, sizeof(tag));
    return tag;
}

// Pops the front record and frees its block, as the writer does; returns
// the record's tag.
std::uint32_t PopAndFree(EntryQueue& queue)
{
    const MuxEntry front = queue.PeekFront();
    const std::uint32_t tag = TagOf(front);
    queue.PopFront();
    FreeEntryData(front.data);
    return tag;
}

TEST(EntryQueue, AlternatingKindsLeaveInTheOrderPushed)
{
    EntryQueue queue;
    for (std::uint32_t tag = 0; tag < 6; ++tag) {
        queue.Push(MakeEntry(tag % 2 == 0 ? VideoEntryKind : AudioEntryKind, tag));
    }
    ASSERT_EQ(queue.Count(), 6u);
    for (std::uint32_t tag = 0; tag < 6; ++tag) {
        const MuxEntry front = queue.PeekFront();
        EXPECT_EQ(front.kind, tag % 2 == 0 ? VideoEntryKind : AudioEntryKind);
        EXPECT_EQ(TagOf(front), tag);
        EXPECT_EQ(front.duration, tag);
        EXPECT_EQ(front.sync, tag % 2 == 0);
        PopAndFree(queue);
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(EntryQueue, PushingAtTheBackLeavesTheFrontAlone)
{
    EntryQueue queue;
    queue.Push(MakeEntry(VideoEntryKind, 7));
    const MuxEntry before = queue.PeekFront();
    queue.Push(MakeEntry(AudioEntryKind, 8));
    const MuxEntry after = queue.PeekFront();
    EXPECT_EQ(after.data, before.data);
    EXPECT_EQ(TagOf(after), 7u);
    queue.DiscardAll();
}

TEST(EntryQueue, ARecordWithoutDataKeepsItsPlace)
{
    EntryQueue queue;
    queue.Push(MakeEntry(VideoEntryKind, 1));
    MuxEntry lost;
    lost.kind = AudioEntryKind;
    lost.size = 99;
    queue.Push(lost);
    queue.Push(MakeEntry(VideoEntryKind, 2));
    EXPECT_EQ(queue.Count(), 3u);

    EXPECT_EQ(PopAndFree(queue), 1u);
    const MuxEntry front = queue.PeekFront();
    EXPECT_EQ(front.data, nullptr);
    EXPECT_EQ(front.kind, AudioEntryKind);
    queue.PopFront();
    EXPECT_EQ(PopAndFree(queue), 2u);
    EXPECT_TRUE(queue.IsEmpty());

    queue.Push(lost);
    queue.DiscardAll();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(EntryQueue, OnlyTheFirstRecordWithoutDataIsStored)
{
    // The writer stops at the first lost record and the close discards the
    // rest, so a second one would never be read.
    EntryQueue queue;
    MuxEntry lost;
    queue.Push(lost);
    queue.Push(MakeEntry(VideoEntryKind, 3));
    queue.Push(lost);
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.PeekFront().data, nullptr);
    queue.PopFront();
    EXPECT_EQ(TagOf(queue.PeekFront()), 3u);
    queue.DiscardAll();
}

TEST(EntryQueue, TakeAllMovesEveryRecordAndLeavesTheQueueEmpty)
{
    EntryQueue queue;
    queue.Push(MakeEntry(VideoEntryKind, 4));
    queue.Push(MuxEntry{});
    queue.Push(MakeEntry(AudioEntryKind, 5));

    EntryQueue taken = queue.TakeAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(taken.Count(), 3u);
    EXPECT_EQ(TagOf(taken.PeekFront()), 4u);

    queue.Push(MakeEntry(VideoEntryKind, 6));
    EXPECT_EQ(queue.Count(), 1u);
    queue.DiscardAll();
    taken.DiscardAll();
    EXPECT_TRUE(taken.IsEmpty());
}

TEST(EntryQueue, DiscardAllEmptiesTheQueueAndLeavesItUsable)
{
    EntryQueue queue;
    queue.DiscardAll();
    EXPECT_TRUE(queue.IsEmpty());
    for (std::uint32_t tag = 0; tag < 3; ++tag) {
        queue.Push(MakeEntry(VideoEntryKind, tag));
    }
    queue.Push(MuxEntry{});
    queue.DiscardAll();
    EXPECT_TRUE(queue.IsEmpty());
    queue.Push(MakeEntry(AudioEntryKind, 9));
    EXPECT_EQ(PopAndFree(queue), 9u);
}

TEST(EntryQueue, QueuedBytesCountTheRecordsWithData)
{
    EntryQueue queue;
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    MuxEntry large;
    large.size = 1000;
    large.data = AllocateEntryData(large.size);
    queue.Push(large);
    queue.Push(MuxEntry{VideoEntryKind, nullptr, 500, 0, false}); // lost: no bytes held
    queue.Push(MakeEntry(AudioEntryKind, 1));
    EXPECT_EQ(queue.QueuedBytes(), 1000u + sizeof(std::uint32_t));

    PopAndFree(queue);
    EXPECT_EQ(queue.QueuedBytes(), sizeof(std::uint32_t));
    queue.PopFront(); // the lost record
    EXPECT_EQ(queue.QueuedBytes(), sizeof(std::uint32_t));

    EntryQueue taken = queue.TakeAll();
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    EXPECT_EQ(taken.QueuedBytes(), sizeof(std::uint32_t));
    taken.DiscardAll();
    EXPECT_EQ(taken.QueuedBytes(), 0u);
}

} // namespace

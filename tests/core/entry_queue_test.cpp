/*
 * Checks the queue's order, its handling of records without data and its byte total, all on one
 * thread. MakeEntry writes a tag into each record's block, and TagOf or PopTag reads it back, so a
 * test learns from the bytes themselves which record came out. Records without data carry no tag
 * and are told by their null pointer instead.
 */
#include "core/entry_queue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using orvelle::AllocateEntryData;
using orvelle::EntryKind;
using orvelle::EntryQueue;
using orvelle::MuxEntry;

// The tag also sets the duration and, when even, the sync flag, so a record whose fields were
// mixed with another's is noticed even if its bytes are right. Tag 4 gives duration 4 and sync
// true; tag 5 gives duration 5 and sync false.
MuxEntry MakeEntry(EntryKind kind, std::uint32_t tag)
{
    MuxEntry entry{.kind = kind, .size = sizeof(tag), .duration = tag, .sync = tag % 2 == 0};
    entry.data = AllocateEntryData(entry.size);
    std::memcpy(entry.data.get(), &tag, sizeof(tag));
    return entry;
}

// Needs a record that holds at least four bytes of data; for one without data the copy would read
// through null.
std::uint32_t TagOf(const MuxEntry& entry)
{
    std::uint32_t tag = 0;
    std::memcpy(&tag, entry.data.get(), sizeof(tag));
    return tag;
}

// Pops the front record, as the writer does, and returns its tag; the
// record, and with it its block, goes when the call returns.
std::uint32_t PopTag(EntryQueue& queue)
{
    return TagOf(queue.PopFront());
}

EntryKind KindOf(std::uint32_t tag)
{
    return tag % 2 == 0 ? EntryKind::Video : EntryKind::Audio;
}

TEST(EntryQueue, AlternatingKindsLeaveInTheOrderPushed)
{
    EntryQueue queue;
    for (std::uint32_t tag = 0; tag < 6; ++tag) {
        queue.Push(MakeEntry(KindOf(tag), tag));
    }
    ASSERT_EQ(queue.Count(), 6u);
    for (std::uint32_t tag = 0; tag < 6; ++tag) {
        const MuxEntry front = queue.PopFront();
        EXPECT_EQ(front.kind, KindOf(tag));
        EXPECT_EQ(TagOf(front), tag);
        EXPECT_EQ(front.duration, tag);
        EXPECT_EQ(front.sync, tag % 2 == 0);
    }
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(EntryQueue, PushingAtTheBackLeavesTheFrontAlone)
{
    EntryQueue queue;
    queue.Push(MakeEntry(EntryKind::Video, 7));
    // The address is kept across the second push, so the test asks for more than an equal value: a
    // store that moved its records to make room would fail here.
    const MuxEntry* before = &queue.PeekFront();
    const BYTE* bytesBefore = before->data.get();
    queue.Push(MakeEntry(EntryKind::Audio, 8));
    const MuxEntry& after = queue.PeekFront();
    EXPECT_EQ(&after, before);
    EXPECT_EQ(after.data.get(), bytesBefore);
    EXPECT_EQ(TagOf(after), 7u);
}

TEST(EntryQueue, ARecordWithoutDataKeepsItsPlace)
{
    EntryQueue queue;
    queue.Push(MakeEntry(EntryKind::Video, 1));
    // The size of 99 is only claimed. The record must still come out between tags 1 and 2, with
    // its kind intact.
    queue.Push(MuxEntry{.kind = EntryKind::Audio, .size = 99});
    queue.Push(MakeEntry(EntryKind::Video, 2));
    EXPECT_EQ(queue.Count(), 3u);

    EXPECT_EQ(PopTag(queue), 1u);
    const MuxEntry lost = queue.PopFront();
    EXPECT_EQ(lost.data, nullptr);
    EXPECT_EQ(lost.kind, EntryKind::Audio);
    EXPECT_EQ(PopTag(queue), 2u);
    EXPECT_TRUE(queue.IsEmpty());

    // A queue holding nothing but a record without data must be emptied too.
    queue.Push(MuxEntry{});
    queue.DiscardAll();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(EntryQueue, OnlyTheFirstRecordWithoutDataIsStored)
{
    // The writer stops at the first lost record and the close discards the
    // rest, so a second one would never be read.
    EntryQueue queue;
    queue.Push(MuxEntry{});
    queue.Push(MakeEntry(EntryKind::Video, 3));
    queue.Push(MuxEntry{});
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.PopFront().data, nullptr);
    EXPECT_EQ(TagOf(queue.PeekFront()), 3u);
}

TEST(EntryQueue, TakeAllMovesEveryRecordAndLeavesTheQueueEmpty)
{
    EntryQueue queue;
    queue.Push(MakeEntry(EntryKind::Video, 4));
    queue.Push(MuxEntry{});
    queue.Push(MakeEntry(EntryKind::Audio, 5));

    EntryQueue taken = queue.TakeAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(taken.Count(), 3u);
    EXPECT_EQ(TagOf(taken.PeekFront()), 4u);

    // The two queues must share nothing after the move: discarding the taken records may not touch
    // tag 6.
    queue.Push(MakeEntry(EntryKind::Video, 6));
    EXPECT_EQ(queue.Count(), 1u);
    taken.DiscardAll();
    EXPECT_TRUE(taken.IsEmpty());
    EXPECT_EQ(PopTag(queue), 6u);
}

TEST(EntryQueue, DiscardAllEmptiesTheQueueAndLeavesItUsable)
{
    EntryQueue queue;
    queue.DiscardAll();
    EXPECT_TRUE(queue.IsEmpty());
    for (std::uint32_t tag = 0; tag < 3; ++tag) {
        queue.Push(MakeEntry(EntryKind::Video, tag));
    }
    queue.Push(MuxEntry{});
    queue.DiscardAll();
    EXPECT_TRUE(queue.IsEmpty());
    queue.Push(MakeEntry(EntryKind::Audio, 9));
    EXPECT_EQ(PopTag(queue), 9u);
}

TEST(EntryQueue, QueuedBytesCountTheRecordsWithData)
{
    EntryQueue queue;
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    MuxEntry large{.size = 1000};
    large.data = AllocateEntryData(large.size);
    queue.Push(std::move(large));
    queue.Push(MuxEntry{.kind = EntryKind::Video, .size = 500}); // lost: no bytes held
    queue.Push(MakeEntry(EntryKind::Audio, 1));
    // 1000 for the large record, 0 for the lost one despite its claimed 500, and 4 for the tag
    // make 1004.
    EXPECT_EQ(queue.QueuedBytes(), 1000u + sizeof(std::uint32_t));

    queue.PopFront();
    EXPECT_EQ(queue.QueuedBytes(), sizeof(std::uint32_t));
    // Popping must follow the same rule as pushing: taking off the claimed 500 here would bring
    // the total of 4 below zero.
    queue.PopFront(); // the lost record
    EXPECT_EQ(queue.QueuedBytes(), sizeof(std::uint32_t));

    // The total moves with the records, so the 4 bytes leave the source and arrive in the taken
    // queue.
    EntryQueue taken = queue.TakeAll();
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    EXPECT_EQ(taken.QueuedBytes(), sizeof(std::uint32_t));
    taken.DiscardAll();
    EXPECT_EQ(taken.QueuedBytes(), 0u);
}

} // namespace

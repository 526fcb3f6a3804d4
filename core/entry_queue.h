// The first-in first-out queue between the converters (streaming threads) and
// the writer (worker thread).
#pragma once

#include "core/entry_block_ring.h"
#include "core/mux_entry.h"
#include "platform/sync.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvelle {

// A block for an entry of `size` bytes: from `ring` when it has room, from
// the heap otherwise; null when neither has. The block also holds the entry's
// place in the queue, so queueing a sample costs this one allocation and
// nothing under the queue lock.
EntryData AllocateEntryData(std::uint32_t size, EntryBlockRing* ring = nullptr);

// How much a queue holds before its producers wait: past `capBytes`, until
// the writer has taken it down to `resumeBytes`.
struct QueueLimits {
    std::size_t capBytes = std::numeric_limits<std::size_t>::max();
    std::size_t resumeBytes = std::numeric_limits<std::size_t>::max();
};

// Records leave in the order they were pushed; push and pop take constant
// time and never allocate or free.
//
// Bounded through WaitForRoom: a producer whose record took the queue over its
// cap waits there until the writer has taken the queue down to the resume
// mark, so memory stays bounded however fast the samples come. A producer
// none of whose track's records are queued any more does not wait, or waits
// no longer: the writer is then waiting for that track, not behind it.
//
// Thread rules: every call runs with the owner's queue lock held, except on a
// queue that no other thread can see (one returned by TakeAll). A record's
// block is allocated before Push, and the record that PopFront hands out is
// let go after the lock has been released, so it is freed outside the lock.
class EntryQueue {
public:
    // The link at the front of every entry block; complete only inside the queue.
    struct Node;

    explicit EntryQueue(QueueLimits limits = {}) : limits(limits) {}
    ~EntryQueue();
    EntryQueue(EntryQueue&& other) noexcept;
    EntryQueue& operator=(EntryQueue&&) = delete;
    EntryQueue(const EntryQueue&) = delete;
    EntryQueue& operator=(const EntryQueue&) = delete;

    // Takes the record, and with it its block. A record whose allocation
    // failed (null data) is queued too, so that the writer meets it in order
    // and reports the loss; the writer stops there, so only the first such
    // record is kept and later ones are not stored.
    void Push(MuxEntry entry);

    bool IsEmpty() const { return Count() == 0; }
    std::size_t Count() const { return nodeCount + (lostRecordQueued ? 1 : 0); }
    // The bytes of the records queued, for an owner that watches memory.
    std::size_t QueuedBytes() const { return queuedBytes; }
    std::size_t QueuedBytes(EntryKind kind) const;

    // Returns at once unless the queue holds more than its cap, some of it
    // `kind`'s; then waits until the writer has taken it down to the resume
    // mark (or taken every record of `kind`), ReleaseWaiters is called, or
    // `stillWanted()`, asked with the lock held whenever the waiter wakes,
    // answers false. `heldLock` is the queue lock, entered once; it is given
    // up during the wait.
    template <typename StillWanted>
    void WaitForRoom(EntryKind kind, CRITICAL_SECTION* heldLock, StillWanted&& stillWanted)
    {
        if (!IsFullFor(kind, limits.capBytes)) {
            return;
        }
        const std::uint64_t releasesSeen = releases;
        ++waitingProducers;
        while (IsFullFor(kind, limits.resumeBytes) && releases == releasesSeen && stillWanted()) {
            roomMade.Wait(heldLock);
        }
        --waitingProducers;
    }

    // Every producer waiting in WaitForRoom now goes on at once; later ones
    // wait again.
    void ReleaseWaiters();
    std::size_t WaitingProducers() const { return waitingProducers; }

    // The front record, which stays where it is, unchanged by pushes, until
    // PopFront; the queue must not be empty.
    const MuxEntry& PeekFront() const;

    // Removes the front record and hands it, block and all, to the caller.
    MuxEntry PopFront();

    // Moves every record into the returned queue, so that they can be freed
    // after the lock has been released.
    EntryQueue TakeAll();

    // Frees the block of every record and empties the queue.
    void DiscardAll();

private:
    static constexpr std::size_t KindsCounted = 2; // video and audio; other kinds count in the total only

    bool IsFullFor(EntryKind kind, std::size_t mark) const { return queuedBytes > mark && QueuedBytes(kind) > 0; }
    // After records have left: wakes the waiting producers that may now go on.
    void RoomMade(EntryKind kind);

    QueueLimits limits;
    Node* head = nullptr;
    Node* tail = nullptr;
    std::size_t nodeCount = 0;
    std::size_t queuedBytes = 0;
    std::size_t kindBytes[KindsCounted] = {};
    ConditionVariable roomMade;
    std::size_t waitingProducers = 0;
    std::uint64_t releases = 0;
    // A record with null data has no block to link it by; it is kept here
    // with the number of records in front of it.
    bool lostRecordQueued = false;
    std::size_t recordsBeforeLost = 0;
    MuxEntry lostRecord;
};

} // namespace orvelle

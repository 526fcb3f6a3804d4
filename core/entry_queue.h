// The first-in first-out queue between the converters (streaming threads) and
// the writer (worker thread).
#pragma once

#include "core/mux_entry.h"

#include <cstddef>
#include <cstdint>

namespace orvelle {

// A block for an entry of `size` bytes; null when the heap has no room. The
// block also holds the entry's place in the queue, so queueing a sample costs
// this one allocation and nothing under the queue lock.
EntryData AllocateEntryData(std::uint32_t size);

// Records leave in the order they were pushed; push and pop take constant
// time and never allocate or free.
//
// Thread rules: every call runs with the owner's queue lock held, except on a
// queue that no other thread can see (one returned by TakeAll). A record's
// block is allocated before Push, and the record that PopFront hands out is
// let go after the lock has been released, so it is freed outside the lock.
class EntryQueue {
public:
    // The link at the front of every entry block; complete only inside the queue.
    struct Node;

    EntryQueue() = default;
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
    Node* head = nullptr;
    Node* tail = nullptr;
    std::size_t nodeCount = 0;
    std::size_t queuedBytes = 0;
    // A record with null data has no block to link it by; it is kept here
    // with the number of records in front of it.
    bool lostRecordQueued = false;
    std::size_t recordsBeforeLost = 0;
    MuxEntry lostRecord;
};

} // namespace orvelle

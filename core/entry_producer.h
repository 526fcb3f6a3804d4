// The converters' side of the entry queue.
#pragma once

#include "core/entry_queue.h"
#include "platform/sync.h"

#include <cstdint>
#include <span>
#include <utility>

namespace orvelle {

// Gives a record its block, fills it, then pushes the record, holding the
// queue lock for the push alone.
//
// Thread rules: called by the converters under the filter lock, so one
// producer pushes at a time; the queue lock is taken after the filter lock.
class EntryProducer {
public:
    // Blocks come from `blocks` while it has room, from the heap otherwise.
    EntryProducer(EntryQueue& queue, CRITICAL_SECTION* queueLock, EntryBlockRing* blocks = nullptr)
        : queue(queue), queueLock(queueLock), blocks(blocks)
    {}
    EntryProducer(const EntryProducer&) = delete;
    EntryProducer& operator=(const EntryProducer&) = delete;

    // Queues `entry` (its kind, duration, SPS length and sync; no data yet)
    // with the bytes of `first` then `second`. False when no block could be
    // had: the record is queued without data all the same, and the writer
    // reports the loss when it meets it.
    bool Push(MuxEntry entry, std::span<const BYTE> first, std::span<const BYTE> second = {});

    // Queues `entry` with `size` bytes that fill(block) writes, so that a
    // converter writes its output in place; false as for Push. Without a
    // block (no memory, or more than 4 GiB - 1 bytes) fill is not called.
    template <typename Fill>
    bool PushFilled(MuxEntry entry, std::uint64_t size, Fill&& fill)
    {
        GiveBlock(entry, size);
        const bool kept = entry.data != nullptr;
        if (kept) {
            fill(entry.data.get());
        }
        Enqueue(std::move(entry));
        return kept;
    }

    // Queues a record without data, for bytes that could not be kept.
    void PushLost(EntryKind kind);

private:
    // A block of `size` bytes for `entry`; none, and a size of 0, when it
    // cannot be had.
    void GiveBlock(MuxEntry& entry, std::uint64_t size);
    void Enqueue(MuxEntry entry);

    EntryQueue& queue;
    CRITICAL_SECTION* queueLock;
    EntryBlockRing* blocks;
};

} // namespace orvelle

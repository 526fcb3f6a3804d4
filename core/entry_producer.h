// The converters' side of the entry queue.
#pragma once

#include "core/entry_queue.h"
#include "platform/sync.h"

#include <cstdint>
#include <span>

namespace orvelle {

// Copies bytes into a new entry block, then pushes the record, holding the
// queue lock for the push alone.
//
// Thread rules: called by the converters under the filter lock, so one
// producer pushes at a time; the queue lock is taken after the filter lock.
class EntryProducer {
public:
    EntryProducer(EntryQueue& queue, CRITICAL_SECTION* queueLock) : queue(queue), queueLock(queueLock) {}
    EntryProducer(const EntryProducer&) = delete;
    EntryProducer& operator=(const EntryProducer&) = delete;

    // Queues {kind, `first` then `second`, duration, sync} and returns the
    // record. Its data is null when no block could be had: the record is
    // queued all the same, and the writer reports the loss when it meets it.
    MuxEntry Push(std::int32_t kind, std::span<const BYTE> first, std::span<const BYTE> second, std::uint32_t duration,
                  bool sync);

    // Queues {kind, `size` bytes that fill(block) writes, duration, sync} and
    // returns the record; a converter writes its output in place this way.
    // Without a block (no memory, or more than 4 GiB - 1 bytes) fill is not
    // called and the record is queued without data, as Push does.
    template <typename Fill>
    MuxEntry PushFilled(std::int32_t kind, std::uint64_t size, std::uint32_t duration, bool sync, Fill&& fill)
    {
        MuxEntry entry = NewEntry(kind, size, duration, sync);
        if (entry.data != nullptr) {
            fill(entry.data);
        }
        Enqueue(entry);
        return entry;
    }

    // Queues a record without data, for bytes that could not be kept.
    void PushLost(std::int32_t kind);

private:
    // A record with a block of `size` bytes, or without data and of size 0.
    static MuxEntry NewEntry(std::int32_t kind, std::uint64_t size, std::uint32_t duration, bool sync);
    void Enqueue(const MuxEntry& entry);

    EntryQueue& queue;
    CRITICAL_SECTION* queueLock;
};

} // namespace orvelle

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
    MuxEntry Push(std::int32_t kind, std::span<const BYTE> first, std::span<const BYTE> second,
                  std::uint32_t duration, bool sync);

    // Queues a record without data, for bytes that could not be kept.
    void PushLost(std::int32_t kind);

private:
    void Enqueue(const MuxEntry& entry);

    EntryQueue& queue;
    CRITICAL_SECTION* queueLock;
};

} // namespace orvelle

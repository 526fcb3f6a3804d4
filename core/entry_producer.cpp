/*
 * Gets a record's bytes into its own block first and takes the queue lock afterwards, for the link
 * into the queue alone, so a large copy does not keep other users of the queue waiting.
 */
#include "core/entry_producer.h"

#include <cstring>
#include <limits>

namespace orvelle {

void EntryProducer::GiveBlock(MuxEntry& entry, std::uint64_t size)
{
    entry.size = 0;
    // A size of 2^32 or more skips the allocation, so the cast cannot cut it down and the record
    // goes on without data.
    if (size <= std::numeric_limits<std::uint32_t>::max()) {
        entry.data = AllocateEntryData(static_cast<std::uint32_t>(size), blocks);
    }
    if (entry.data != nullptr) {
        entry.size = static_cast<std::uint32_t>(size);
    }
}

bool EntryProducer::Push(MuxEntry entry, std::span<const BYTE> first, std::span<const BYTE> second)
{
    return PushFilled(std::move(entry), std::uint64_t{first.size()} + second.size(), [&](BYTE* block) {
        if (!first.empty()) {
            std::memcpy(block, first.data(), first.size());
        }
        if (!second.empty()) {
            std::memcpy(block + first.size(), second.data(), second.size());
        }
    });
}

void EntryProducer::PushLost(EntryKind kind)
{
    Enqueue(MuxEntry{.kind = kind});
}

void EntryProducer::Enqueue(MuxEntry entry)
{
    ScopedLock lock(queueLock);
    queue.Push(std::move(entry));
}

} // namespace orvelle

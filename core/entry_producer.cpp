#include "core/entry_producer.h"

#include <cstring>
#include <limits>

namespace orvelle {

MuxEntry EntryProducer::NewEntry(std::int32_t kind, std::uint64_t size, std::uint32_t duration, bool sync)
{
    MuxEntry entry;
    entry.kind = kind;
    entry.duration = duration;
    entry.sync = sync;
    if (size <= std::numeric_limits<std::uint32_t>::max()) {
        entry.size = static_cast<std::uint32_t>(size);
        entry.data = AllocateEntryData(entry.size);
    }
    if (entry.data == nullptr) {
        entry.size = 0;
    }
    return entry;
}

MuxEntry EntryProducer::Push(std::int32_t kind, std::span<const BYTE> first, std::span<const BYTE> second,
                             std::uint32_t duration, bool sync)
{
    return PushFilled(kind, std::uint64_t{first.size()} + second.size(), duration, sync, [&](BYTE* block) {
        if (!first.empty()) {
            std::memcpy(block, first.data(), first.size());
        }
        if (!second.empty()) {
            std::memcpy(block + first.size(), second.data(), second.size());
        }
    });
}

void EntryProducer::PushLost(std::int32_t kind)
{
    MuxEntry entry;
    entry.kind = kind;
    Enqueue(entry);
}

void EntryProducer::Enqueue(const MuxEntry& entry)
{
    ScopedLock lock(queueLock);
    queue.Push(entry);
}

} // namespace orvelle

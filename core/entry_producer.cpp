#include "core/entry_producer.h"

#include <cstring>
#include <limits>

namespace orvelle {

MuxEntry EntryProducer::Push(std::int32_t kind, std::span<const BYTE> first, std::span<const BYTE> second,
                             std::uint32_t duration, bool sync)
{
    MuxEntry entry;
    entry.kind = kind;
    entry.duration = duration;
    entry.sync = sync;
    const std::uint64_t total = std::uint64_t{first.size()} + second.size();
    if (total <= std::numeric_limits<std::uint32_t>::max()) {
        entry.size = static_cast<std::uint32_t>(total);
        entry.data = AllocateEntryData(entry.size);
    }
    if (entry.data == nullptr) {
        entry.size = 0;
    } else {
        if (!first.empty()) {
            std::memcpy(entry.data, first.data(), first.size());
        }
        if (!second.empty()) {
            std::memcpy(entry.data + first.size(), second.data(), second.size());
        }
    }
    Enqueue(entry);
    return entry;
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

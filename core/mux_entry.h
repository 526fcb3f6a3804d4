// The record that carries one piece of the file from the converters to the
// writer: a configuration or a sample of one track.
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orvelle {

// The track an entry belongs to. The values are those the queue's records
// have always carried; the writer drops an entry of any other value unwritten.
enum class EntryKind : std::int32_t {
    Video = 0,
    Audio = 1,
};

// Frees a block from AllocateEntryData (entry_queue.h); defined beside the
// queue, whose link lies in front of the bytes.
struct EntryDataDeleter {
    void operator()(BYTE* data) const;
};

// An entry's bytes: one block, from the heap or from a ring of blocks, which
// also holds the entry's place in the queue, so that queueing a sample costs
// this one allocation.
using EntryData = std::unique_ptr<BYTE[], EntryDataDeleter>;

// Move-only: the record owns its block, and whoever holds the record (the
// producer, then the queue, then the writer) frees it by letting it go. `data`
// is null only when its allocation failed. For a sample, `duration` is in the
// track's time scale; configurations have none. The video configuration holds
// the SPS bytes, `spsLength` of them, then the PPS bytes.
struct MuxEntry {
    EntryKind kind = EntryKind::Video;
    EntryData data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::uint32_t spsLength = 0;
    bool sync = false;

    std::span<const BYTE> Bytes() const { return {data.get(), size}; }
};

} // namespace orvelle

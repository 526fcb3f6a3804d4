// The record that carries one piece of the file from the converters to the
// writer: a configuration or a sample of one track.
#pragma once

#include "core/nal/video_codec.h"
#include "platform/dshow_types.h"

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
// is null only when its allocation failed. The video configuration holds the
// parameter sets of the stream's `codec` in the order of their kinds (see
// ParameterSetKind), each behind a 4-byte big-endian length; configurations
// have no times. A video sample that `carriesParameterSets` holds sets that
// differ from the configuration's.
//
// A sample comes with its presentation start time as the pin was given it
// (`start`, 100 ns units) and, in the track's time scale, its `duration`:
// for video its own length from its start to its stop time, until the
// writer replaces it with the distance to the next decode time, keeping it
// as `presentedDuration`; for audio the frame's length. The writer sets
// `decodeTime` (in the movie's time scale) and, for video,
// `compositionOffset` (presentation minus decode time, in the track's time
// scale, never negative).
struct MuxEntry {
    EntryKind kind = EntryKind::Video;
    EntryData data = nullptr;
    std::uint32_t size = 0;
    REFERENCE_TIME start = 0;
    std::uint32_t duration = 0;
    VideoCodec codec = VideoCodec::H264;
    bool sync = false;
    bool carriesParameterSets = false;
    std::int64_t decodeTime = 0;
    std::int64_t compositionOffset = 0;
    std::uint32_t presentedDuration = 0;

    std::span<const BYTE> Bytes() const { return {data.get(), size}; }
};

} // namespace orvelle

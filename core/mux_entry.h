// The record that carries one piece of the file from the converters to the
// writer: a configuration or a sample of one track.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

namespace orvelle {

inline constexpr std::int32_t VideoEntryKind = 0;
inline constexpr std::int32_t AudioEntryKind = 1;

// A plain value, copied into and out of the queue. `data` is the entry's heap
// block (from AllocateEntryData) and belongs to whichever record is queued;
// it is null only when its allocation failed. For a sample, `duration` is in
// the track's time scale; for the video configuration (SPS bytes then PPS
// bytes) it is the SPS length; for the audio configuration it is 0.
struct MuxEntry {
    std::int32_t kind = VideoEntryKind;
    BYTE* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    bool sync = false;
};

} // namespace orvelle

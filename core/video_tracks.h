// The video track made from the stream's configuration entry, for each codec
// the muxer records: the MP4 library's calls for it, and how far the stream
// may reorder its pictures.
#pragma once

#include "core/h264/reorder_limit.h"
#include "core/mux_entry.h"
#include "core/sample_intake.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>

namespace orvelle {

struct VideoTrackMade {
    MP4TrackId track = MP4_INVALID_TRACK_ID;
    std::uint32_t reorderLimit = MaxReorderLimit;
};

// An avc1 track from the configuration's SPS and PPS; none when they are
// missing, too short for the profile bytes or too long for the library.
VideoTrackMade CreateH264Track(MP4FileHandle file, const VideoTrackFormat& format, const MuxEntry& configuration);

// An hvc1 track from the configuration's VPS, SPS and PPS; none when one is
// missing or cannot be parsed, or when the MP4 library has no HEVC tracks.
VideoTrackMade CreateH265Track(MP4FileHandle file, const VideoTrackFormat& format, const MuxEntry& configuration);

// The HEVC track's samples carry parameter sets too (its entry is hev1 then).
bool NoteH265ParameterSetsInBand(MP4FileHandle file, MP4TrackId track);

} // namespace orvelle

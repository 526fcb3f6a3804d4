// The HEVC track of a recovered file. Only the bundled MP4 library has calls
// for HEVC tracks; with an installed libmp4v2 none is made, and a partial
// file with one is refused.
#pragma once

#include "mp4/recovery/recorded_movie.h"

#include <mp4v2/mp4v2.h>

namespace orvelle::mp4 {

bool HevcTracksRecovered();

// The track as its hvcC and sample entry said; MP4_INVALID_TRACK_ID when it
// cannot be made.
MP4TrackId AddRecordedHevcTrack(MP4FileHandle file, const RecordedTrack& track);

} // namespace orvelle::mp4

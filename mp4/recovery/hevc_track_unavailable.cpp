// Where the MP4 library is an installed libmp4v2, which has no calls for
// HEVC tracks.
#include "mp4/recovery/hevc_track.h"

namespace orvelle::mp4 {

bool HevcTracksRecovered()
{
    return false;
}

MP4TrackId AddRecordedHevcTrack(MP4FileHandle, const RecordedTrack&)
{
    return MP4_INVALID_TRACK_ID;
}

} // namespace orvelle::mp4

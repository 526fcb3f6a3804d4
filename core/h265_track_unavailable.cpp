// HEVC tracks where the MP4 library is an installed libmp4v2, which has no
// calls for them: none are made, and the table of stream types has no HEVC
// rows there, so the pins refuse HEVC streams.
#include "core/video_tracks.h"

namespace orvelle {

VideoTrackMade CreateH265Track(MP4FileHandle, const VideoTrackFormat&, const MuxEntry&)
{
    return {};
}

bool NoteH265ParameterSetsInBand(MP4FileHandle, MP4TrackId)
{
    return false;
}

} // namespace orvelle

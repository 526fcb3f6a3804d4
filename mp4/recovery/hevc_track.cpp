#include "mp4/recovery/hevc_track.h"

#include "mp4/h265_track.h"

namespace orvelle::mp4 {

bool HevcTracksRecovered()
{
    return true;
}

MP4TrackId AddRecordedHevcTrack(MP4FileHandle file, const RecordedTrack& track)
{
    const MP4TrackId id = MP4AddH265VideoTrack(file, track.timeScale, MP4_INVALID_DURATION, track.width, track.height,
                                               &track.hevc.fields, track.lengthSizeMinusOne);
    if (id == MP4_INVALID_TRACK_ID) {
        return id;
    }
    for (const RecordedParameterSet& set : track.hevc.parameterSets) {
        // What the library does not take (an array of SEI units, which a
        // record may hold too) is left out: a decoder needs only the sets.
        MP4AddH265ParameterSet(file, id, set.nalUnitType, set.bytes.data(), static_cast<uint16_t>(set.bytes.size()));
    }
    if (track.hevc.setsInBand && !MP4SetH265ParameterSetsInBand(file, id)) {
        return MP4_INVALID_TRACK_ID;
    }
    return id;
}

} // namespace orvelle::mp4

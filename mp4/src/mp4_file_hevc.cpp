// HEVC tracks: their decoder configuration's fields and parameter sets.
#include "mp4/src/mp4_file.h"
#include "mp4/src/parameter_set_list.h"

namespace orvelle::mp4 {
namespace {

// Makes HEVC video tracks and fills in their decoder configuration. A track starts from checked
// fields with no parameter sets; later calls find it by its id and add sets or mark them as in
// band, changing the configuration the track itself holds. Those later calls are refused once the
// file has failed or when the id is not that of an HEVC video track.
constexpr uint8_t VideoParameterSet = 32;
constexpr uint8_t SequenceParameterSet = 33;
constexpr uint8_t PictureParameterSet = 34;
// The ids there are of each kind.
constexpr size_t MaximumVideoParameterSets = 16;
constexpr size_t MaximumSequenceParameterSets = 16;
constexpr size_t MaximumPictureParameterSets = 64;

// Each field within the bits the record gives it (and the values it defines).
bool FitsTheRecord(const HevcConfiguration& fields)
{
    return fields.profileSpace <= 3 && fields.tierFlag <= 1 && fields.profileIdc <= 31 &&
           fields.constraintFlags >> 48 == 0 && fields.minSpatialSegmentationIdc < 4096 &&
           fields.parallelismType <= 3 && fields.chromaFormatIdc <= 3 && fields.bitDepthLumaMinus8 <= 7 &&
           fields.bitDepthChromaMinus8 <= 7 && fields.constantFrameRate <= 2 && fields.numTemporalLayers <= 7 &&
           fields.temporalIdNested <= 1;
}

} // namespace

MP4TrackId Mp4File::AddH265VideoTrack(uint32_t timeScale, MP4Duration sampleDuration, uint16_t width, uint16_t height,
                                      const HevcConfiguration& fields)
{
    if (!FitsTheRecord(fields)) {
        return MP4_INVALID_TRACK_ID;
    }
    std::unique_ptr<Track> track =
        NewVideoTrack(VideoCoding::Hevc, timeScale, sampleDuration, width, height, fields.lengthSizeMinusOne);
    if (!track) {
        return MP4_INVALID_TRACK_ID;
    }
    track->hevc = fields;
    // Sets that came in with `fields` are dropped, so that each one goes through the type,
    // duplicate and limit checks of AddH265ParameterSet.
    track->hevc.videoParameterSets.clear();
    track->hevc.sequenceParameterSets.clear();
    track->hevc.pictureParameterSets.clear();
    track->hevc.parameterSetsInBand = false;
    return AddTrack(std::move(track));
}

bool Mp4File::AddH265ParameterSet(MP4TrackId trackId, uint8_t nalUnitType, std::span<const uint8_t> set)
{
    Track* track = failed ? nullptr : FindTrack(trackId, TrackKind::Video);
    // The size test must come before set[0] is read; two bytes is the length of an HEVC NAL unit
    // header. The type is the six bits below the top one: 0x42 >> 1 is 33, a sequence parameter
    // set. A set with a start code in front gives 0 and is refused.
    if (!track || track->coding != VideoCoding::Hevc || set.size() < 2 || ((set[0] >> 1) & 0x3F) != nalUnitType) {
        return false;
    }
    HevcConfiguration& hevc = track->hevc;
    switch (nalUnitType) {
    case VideoParameterSet:
        // Repeating a set already held succeeds even when the list is full; a 17th distinct one
        // fails.
        return AddDistinct(hevc.videoParameterSets, set, MaximumVideoParameterSets);
    case SequenceParameterSet:
        return AddDistinct(hevc.sequenceParameterSets, set, MaximumSequenceParameterSets);
    case PictureParameterSet:
        return AddDistinct(hevc.pictureParameterSets, set, MaximumPictureParameterSets);
    default:
        return false;
    }
}

bool Mp4File::SetH265ParameterSetsInBand(MP4TrackId trackId)
{
    Track* track = failed ? nullptr : FindTrack(trackId, TrackKind::Video);
    if (!track || track->coding != VideoCoding::Hevc) {
        return false;
    }
    // Sets added before stay in their lists.
    track->hevc.parameterSetsInBand = true;
    return true;
}

} // namespace orvelle::mp4

// The C entry points of mp4/h265_track.h, on the rules of api.cpp's.
#include "mp4/h265_track.h"
#include "mp4/src/api_calls.h"

using orvelle::mp4::Mp4File;

namespace {

// Copies the caller's C structure member by member into the library's own type. A member added to
// both needs a line here too, or the caller's value is lost without an error.
orvelle::mp4::HevcConfiguration ToFields(const MP4H265Configuration& configuration, uint8_t lengthSizeMinusOne)
{
    orvelle::mp4::HevcConfiguration fields;
    fields.profileSpace = configuration.generalProfileSpace;
    fields.tierFlag = configuration.generalTierFlag;
    fields.profileIdc = configuration.generalProfileIdc;
    fields.compatibilityFlags = configuration.generalProfileCompatibilityFlags;
    fields.constraintFlags = configuration.generalConstraintIndicatorFlags;
    fields.levelIdc = configuration.generalLevelIdc;
    fields.minSpatialSegmentationIdc = configuration.minSpatialSegmentationIdc;
    fields.parallelismType = configuration.parallelismType;
    fields.chromaFormatIdc = configuration.chromaFormatIdc;
    fields.bitDepthLumaMinus8 = configuration.bitDepthLumaMinus8;
    fields.bitDepthChromaMinus8 = configuration.bitDepthChromaMinus8;
    fields.avgFrameRate = configuration.avgFrameRate;
    fields.constantFrameRate = configuration.constantFrameRate;
    fields.numTemporalLayers = configuration.numTemporalLayers;
    fields.temporalIdNested = configuration.temporalIdNested;
    // Comes from a separate argument of the entry point, not from the structure. It is the size
    // less one: 3 means four-byte lengths before the NAL units.
    fields.lengthSizeMinusOne = lengthSizeMinusOne;
    return fields;
}

} // namespace

extern "C" {

MP4TrackId MP4AddH265VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint16_t width,
                                uint16_t height, const MP4H265Configuration* configuration,
                                uint8_t sampleLenFieldSizeMinusOne)
{
    // Checked before the lambda below dereferences it; WithFile catches C++ exceptions, which a
    // null dereference does not raise.
    if (!configuration) {
        return MP4_INVALID_TRACK_ID;
    }
    return orvelle::mp4::WithFile(hFile, MP4_INVALID_TRACK_ID, [&](Mp4File& file) {
        // The conversion happens inside the lambda, so it is done only once the handle has led to
        // an open file.
        return file.AddH265VideoTrack(timeScale, sampleDuration, width, height,
                                      ToFields(*configuration, sampleLenFieldSizeMinusOne));
    });
}

// One entry point serves every kind of parameter set, told apart by nalUnitType, which is passed
// on unchecked. Unlike the H.264 counterparts, which return nothing, this one reports bad
// pointers, unknown handles and refusals as false.
bool MP4AddH265ParameterSet(MP4FileHandle hFile, MP4TrackId trackId, uint8_t nalUnitType, const uint8_t* pSet,
                            uint16_t setLen)
{
    std::span<const uint8_t> set;
    return orvelle::mp4::ToSpan(pSet, setLen, set) && orvelle::mp4::WithFile(hFile, false, [&](Mp4File& file) {
               return file.AddH265ParameterSet(trackId, nalUnitType, set);
           });
}

bool MP4SetH265ParameterSetsInBand(MP4FileHandle hFile, MP4TrackId trackId)
{
    // There are no bytes to check, so the handle lookup is the only test made before the track id
    // goes to the file.
    return orvelle::mp4::WithFile(hFile, false,
                                  [&](Mp4File& file) { return file.SetH265ParameterSetsInBand(trackId); });
}

} // extern "C"

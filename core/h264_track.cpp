/*
 * Adds an H.264 track to an MP4 file from a configuration of length-prefixed NAL units. The SPS
 * and PPS are picked out and checked before the library is called, so an unusable configuration
 * adds no track. The track is then created with the SPS's profile bytes, both sets are attached to
 * it, and the SPS also supplies the reorder limit.
 */
#include "core/video_tracks.h"

#include "core/h264/nal_unit_type.h"
#include "core/length_prefixed_units.h"
#include "core/sample_duration.h"

#include <limits>

namespace orvelle {
namespace {

// The length in front of each NAL unit takes 3 + 1 = 4 bytes.
constexpr std::uint8_t NalLengthSizeMinusOne = 3;
constexpr std::uint8_t VideoProfileLevel = 0x7F;
// The SPS header byte is followed by profile, compatibility and level.
constexpr std::size_t SpsProfileBytesEnd = 4;
constexpr std::size_t ParameterSetLengthLimit = std::numeric_limits<std::uint16_t>::max();

} // namespace

VideoTrackMade CreateH264Track(MP4FileHandle file, const VideoTrackFormat& format, const MuxEntry& configuration)
{
    std::span<const BYTE> sps;
    std::span<const BYTE> pps;
    LengthPrefixedUnits units(configuration.Bytes());
    std::span<const BYTE> unit;
    while (units.Next(unit)) {
        // An empty unit has no header byte to read. Of several sets of one kind the last wins.
        const NalUnitType type = unit.empty() ? NalUnitType::Unspecified : NalUnitTypeOf(unit[0]);
        if (type == NalUnitType::SequenceParameterSet) {
            sps = unit;
        } else if (type == NalUnitType::PictureParameterSet) {
            pps = unit;
        }
    }
    // The profile bytes are read from the SPS only, and the parameter sets
    // must fit the library's 16-bit lengths.
    if (!units.Whole() || sps.size() < SpsProfileBytesEnd || pps.empty() || sps.size() > ParameterSetLengthLimit ||
        pps.size() > ParameterSetLengthLimit) {
        return {};
    }
    VideoTrackMade made;
    made.track = MP4AddH264VideoTrack(file, VideoTimeScale, MP4_INVALID_DURATION, format.width, format.height, sps[1],
                                      sps[2], sps[3], NalLengthSizeMinusOne);
    if (made.track == MP4_INVALID_TRACK_ID) {
        return {};
    }
    MP4SetVideoProfileLevel(file, VideoProfileLevel);
    // The size limits checked above make both casts to 16 bits lossless.
    MP4AddH264SequenceParameterSet(file, made.track, sps.data(), static_cast<std::uint16_t>(sps.size()));
    MP4AddH264PictureParameterSet(file, made.track, pps.data(), static_cast<std::uint16_t>(pps.size()));
    made.reorderLimit = ReorderLimitOfSps(sps);
    return made;
}

} // namespace orvelle

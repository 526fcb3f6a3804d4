// HEVC tracks through the bundled MP4 library's own calls.
#include "core/video_tracks.h"

#include "core/h265/parameter_sets.h"
#include "core/h265/reorder_limit.h"
#include "core/length_prefixed_units.h"
#include "core/sample_duration.h"
#include "mp4/h265_track.h"

#include <algorithm>
#include <limits>

namespace orvelle {
namespace {

// Stored less one: 3 announces the 4-byte lengths that LengthPrefixedUnits also reads.
constexpr std::uint8_t NalLengthSizeMinusOne = 3;
// AddSet passes a set's size as 16 bits; a set above 65535 bytes would lose the high bits of its
// size there.
constexpr std::size_t ParameterSetLengthLimit = std::numeric_limits<std::uint16_t>::max();
// The record's 3-bit bit depth fields.
constexpr std::uint32_t MostBitDepth = 15;

// parallelismType: what the segmentation that the VUI promises rests on.
enum class Parallelism : std::uint8_t {
    Unknown = 0,
    Slices = 1,
    Tiles = 2,
    Wavefronts = 3,
};

// Names a type only when exactly one can carry the promise. A segmentation of 0 promises nothing,
// and tiles together with wavefronts fit no single value, so both give Unknown; with neither tool
// on, slices remain.
Parallelism ParallelismOf(const H265Sequence& sequence, const H265PictureParameters& picture)
{
    if (sequence.minSpatialSegmentationIdc == 0 || (picture.tilesEnabled && picture.entropyCodingSyncEnabled)) {
        return Parallelism::Unknown;
    }
    if (picture.tilesEnabled) {
        return Parallelism::Tiles;
    }
    return picture.entropyCodingSyncEnabled ? Parallelism::Wavefronts : Parallelism::Slices;
}

// The configuration's parameter sets, each parsed.
struct ParsedConfiguration {
    // The three spans are views into the configuration entry's bytes, not copies, so the entry has
    // to outlive them.
    std::span<const BYTE> videoSet;
    std::span<const BYTE> sequenceSet;
    std::span<const BYTE> pictureSet;
    H265VideoParameters video;
    H265Sequence sequence;
    H265PictureParameters picture;
};

// Sorts the entry's units by type, then parses one of each kind. A later unit of the same kind
// replaces the earlier one, a unit of another type fails the whole entry, and a kind that never
// came reaches its parser as an empty span.
bool Parse(const MuxEntry& configuration, ParsedConfiguration& parsed)
{
    LengthPrefixedUnits units(configuration.Bytes());
    std::span<const BYTE> unit;
    while (units.Next(unit)) {
        const auto header = ReadH265NalHeader(unit);
        if (!header || unit.size() > ParameterSetLengthLimit) {
            return false;
        }
        switch (header->type) {
        case H265NalUnitType::VideoParameterSet:
            parsed.videoSet = unit;
            break;
        case H265NalUnitType::SequenceParameterSet:
            parsed.sequenceSet = unit;
            break;
        case H265NalUnitType::PictureParameterSet:
            parsed.pictureSet = unit;
            break;
        default:
            return false;
        }
    }
    // Whole() has meaning only after Next has answered false, which the loop guarantees; stray
    // bytes at the end fail the entry. The parsers return null on success.
    return units.Whole() && ParseVideoParameterSet(parsed.videoSet, parsed.video) == nullptr &&
           ParseSequenceParameterSet(parsed.sequenceSet, parsed.sequence) == nullptr &&
           ParsePictureParameterSet(parsed.pictureSet, parsed.picture) == nullptr;
}

// Fills the decoder configuration record, mostly from the SPS. The bit depths must have been
// checked against MostBitDepth beforehand, since they are narrowed here without a test.
MP4H265Configuration RecordFields(const ParsedConfiguration& parsed)
{
    const H265Sequence& sequence = parsed.sequence;
    const H265ProfileTierLevel& profile = sequence.profile;
    MP4H265Configuration fields{};
    fields.generalProfileSpace = profile.profileSpace;
    fields.generalTierFlag = profile.highTier ? 1 : 0;
    fields.generalProfileIdc = profile.profileIdc;
    fields.generalProfileCompatibilityFlags = profile.compatibilityFlags;
    fields.generalConstraintIndicatorFlags = profile.constraintFlags;
    fields.generalLevelIdc = profile.levelIdc;
    // The VUI reader stores only values below 4096, so 16 bits are enough.
    fields.minSpatialSegmentationIdc = static_cast<std::uint16_t>(sequence.minSpatialSegmentationIdc);
    fields.parallelismType = static_cast<std::uint8_t>(ParallelismOf(sequence, parsed.picture));
    fields.chromaFormatIdc = static_cast<std::uint8_t>(sequence.chromaFormatIdc);
    fields.bitDepthLumaMinus8 = static_cast<std::uint8_t>(sequence.bitDepthLuma - 8);
    fields.bitDepthChromaMinus8 = static_cast<std::uint8_t>(sequence.bitDepthChroma - 8);
    // The frame rate is the samples' to tell, not the record's: unknown.
    fields.avgFrameRate = 0;
    fields.constantFrameRate = 0;
    // Takes the larger count when the sets disagree: a VPS allowing 3 sub-layers with an SPS
    // allowing 2 gives 3.
    fields.numTemporalLayers = static_cast<std::uint8_t>(std::max(parsed.video.maxSubLayers, sequence.maxSubLayers));
    fields.temporalIdNested = sequence.temporalIdNesting ? 1 : 0;
    return fields;
}

// The cast keeps the whole size only because Parse has refused sets above ParameterSetLengthLimit.
bool AddSet(MP4FileHandle file, MP4TrackId track, std::uint8_t type, std::span<const BYTE> set)
{
    return MP4AddH265ParameterSet(file, track, type, set.data(), static_cast<std::uint16_t>(set.size()));
}

} // namespace

// Touches the file only after the configuration has parsed and its bit depths fit. The track has
// to exist before its VPS, SPS and PPS can be added, and the first call that fails ends the
// attempt with an empty result.
VideoTrackMade CreateH265Track(MP4FileHandle file, const VideoTrackFormat& format, const MuxEntry& configuration)
{
    ParsedConfiguration parsed;
    // A depth of 15 is stored as 7, the most that 3 bits hold; 16 would need 8.
    if (!Parse(configuration, parsed) || parsed.sequence.bitDepthLuma > MostBitDepth ||
        parsed.sequence.bitDepthChroma > MostBitDepth) {
        return {};
    }
    const MP4H265Configuration fields = RecordFields(parsed);
    VideoTrackMade made;
    made.track = MP4AddH265VideoTrack(file, VideoTimeScale, MP4_INVALID_DURATION, format.width, format.height, &fields,
                                      NalLengthSizeMinusOne);
    if (made.track == MP4_INVALID_TRACK_ID || !AddSet(file, made.track, MP4_H265_NAL_VPS, parsed.videoSet) ||
        !AddSet(file, made.track, MP4_H265_NAL_SPS, parsed.sequenceSet) ||
        !AddSet(file, made.track, MP4_H265_NAL_PPS, parsed.pictureSet)) {
        return {};
    }
    // The writer sizes its video timeline with this and lets the track's placement settle one
    // picture later: a limit of 2 means after 3 pictures.
    made.reorderLimit = std::min(H265ReorderLimit(parsed.sequence), MaxReorderLimit);
    return made;
}

// Mp4Writer calls this before writing the first HEVC sample that carries parameter sets; false
// makes that write fail.
bool NoteH265ParameterSetsInBand(MP4FileHandle file, MP4TrackId track)
{
    return MP4SetH265ParameterSetsInBand(file, track);
}

} // namespace orvelle

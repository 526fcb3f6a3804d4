/*
 * Unpacks the record in one forward pass, masking reserved bits out of the packed bytes, then
 * copies the parameter set units with their type into the track. Fields are stored before it is
 * known whether the record was complete, so the track's contents count only when the result is
 * true.
 */
#include "mp4/recovery/hvcc_reader.h"

#include "mp4/recovery/box_fields.h"

namespace orvelle::mp4 {
namespace {

constexpr uint8_t SequenceParameterSet = 33;

} // namespace

bool ReadHvcC(std::span<const uint8_t> hvcC, RecordedTrack& track)
{
    RecordedHevcConfiguration& hevc = track.hevc;
    MP4H265Configuration& fields = hevc.fields;
    FieldReader reader(hvcC);
    reader.Skip(1); // configurationVersion
    const uint8_t profile = reader.U8();
    // Three fields share this byte: 0x21 gives profile space 0, tier flag 1 and profile 1.
    fields.generalProfileSpace = profile >> 6;
    fields.generalTierFlag = (profile >> 5) & 0x01;
    fields.generalProfileIdc = profile & 0x1F;
    fields.generalProfileCompatibilityFlags = reader.U32();
    // The 48 constraint bits come as 16 high bits, then 32 low ones; the 64-bit type keeps the
    // shift by 32 from losing them.
    const uint64_t constraintHigh = reader.U16();
    fields.generalConstraintIndicatorFlags = constraintHigh << 32 | reader.U32();
    fields.generalLevelIdc = reader.U8();
    fields.minSpatialSegmentationIdc = reader.U16() & 0x0FFF;
    fields.parallelismType = reader.U8() & 0x03;
    fields.chromaFormatIdc = reader.U8() & 0x03;
    fields.bitDepthLumaMinus8 = reader.U8() & 0x07;
    fields.bitDepthChromaMinus8 = reader.U8() & 0x07;
    fields.avgFrameRate = reader.U16();
    const uint8_t timing = reader.U8();
    fields.constantFrameRate = timing >> 6;
    fields.numTemporalLayers = (timing >> 3) & 0x07;
    fields.temporalIdNested = (timing >> 2) & 0x01;
    track.lengthSizeMinusOne = timing & 0x03;
    const uint8_t arrays = reader.U8();
    bool sequenceSetSeen = false;
    for (uint8_t array = 0; array < arrays && !reader.Failed(); ++array) {
        const uint8_t type = reader.U8() & 0x3F; // after array_completeness and a reserved bit
        const uint16_t units = reader.U16();
        for (uint16_t unit = 0; unit < units && !reader.Failed(); ++unit) {
            // The inner U16 runs first and gives the unit's length.
            const std::span<const uint8_t> set = reader.Bytes(reader.U16());
            hevc.parameterSets.push_back({type, {set.begin(), set.end()}});
        }
        // An SPS array that lists no units does not count.
        sequenceSetSeen = sequenceSetSeen || (type == SequenceParameterSet && units > 0);
    }
    return !reader.Failed() && sequenceSetSeen && track.lengthSizeMinusOne != 2;
}

} // namespace orvelle::mp4

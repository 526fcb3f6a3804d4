// The sample entry of HEVC tracks and its decoder configuration record
// (ISO/IEC 14496-15, HEVCDecoderConfigurationRecord).
#include "mp4/src/sample_entries.h"

namespace orvelle::mp4 {
namespace {

struct NalUnitArray {
    uint8_t nalUnitType;
    const std::vector<std::vector<uint8_t>>& units;
};

void WriteHvcC(BoxWriter& writer, const HevcConfiguration& hevc)
{
    constexpr uint8_t VideoParameterSet = 32;
    constexpr uint8_t SequenceParameterSet = 33;
    constexpr uint8_t PictureParameterSet = 34;
    const NalUnitArray arrays[] = {{VideoParameterSet, hevc.videoParameterSets},
                                   {SequenceParameterSet, hevc.sequenceParameterSets},
                                   {PictureParameterSet, hevc.pictureParameterSets}};
    uint8_t arrayCount = 0;
    for (const NalUnitArray& array : arrays) {
        arrayCount += array.units.empty() ? 0 : 1;
    }
    const auto box = writer.Box("hvcC");
    writer.U8(1); // configurationVersion
    // general_profile_space, general_tier_flag, general_profile_idc
    writer.U8(static_cast<uint8_t>(hevc.profileSpace << 6 | hevc.tierFlag << 5 | hevc.profileIdc));
    writer.U32(hevc.compatibilityFlags);                           // general_profile_compatibility_flags
    writer.U16(static_cast<uint16_t>(hevc.constraintFlags >> 32)); // general_constraint_indicator_flags, high
    writer.U32(static_cast<uint32_t>(hevc.constraintFlags));       // general_constraint_indicator_flags, low
    writer.U8(hevc.levelIdc);                                      // general_level_idc
    // reserved bits, min_spatial_segmentation_idc
    writer.U16(static_cast<uint16_t>(0xF000 | hevc.minSpatialSegmentationIdc));
    writer.U8(0xFC | hevc.parallelismType);      // reserved bits, parallelismType
    writer.U8(0xFC | hevc.chromaFormatIdc);      // reserved bits, chromaFormat
    writer.U8(0xF8 | hevc.bitDepthLumaMinus8);   // reserved bits, bitDepthLumaMinus8
    writer.U8(0xF8 | hevc.bitDepthChromaMinus8); // reserved bits, bitDepthChromaMinus8
    writer.U16(hevc.avgFrameRate);               // avgFrameRate
    // constantFrameRate, numTemporalLayers, temporalIdNested, lengthSizeMinusOne
    writer.U8(static_cast<uint8_t>(hevc.constantFrameRate << 6 | hevc.numTemporalLayers << 3 |
                                   hevc.temporalIdNested << 2 | hevc.lengthSizeMinusOne));
    writer.U8(arrayCount); // numOfArrays
    // Complete: no set of the type is anywhere but here.
    const uint8_t completeness = hevc.parameterSetsInBand ? 0x00 : 0x80;
    for (const NalUnitArray& array : arrays) {
        if (array.units.empty()) {
            continue;
        }
        writer.U8(completeness | array.nalUnitType);           // array_completeness, reserved bit, NAL_unit_type
        writer.U16(static_cast<uint16_t>(array.units.size())); // numNalus
        WriteParameterSets(writer, array.units);
    }
}

} // namespace

void WriteHvc1(BoxWriter& writer, const Track& track)
{
    const auto box = writer.Box(track.hevc.parameterSetsInBand ? "hev1" : "hvc1");
    WriteVisualSampleEntryFields(writer, track);
    WriteHvcC(writer, track.hevc);
}

} // namespace orvelle::mp4

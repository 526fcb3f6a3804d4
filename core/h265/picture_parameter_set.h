// What slice segment headers and the decoder configuration need from an
// HEVC picture parameter set.
#pragma once

#include <cstdint>
#include <span>

namespace orvelle {

// The fields up to entropy_coding_sync_enabled_flag. Names follow the syntax
// elements.
struct H265PictureParameters {
    std::uint32_t picParameterSetId = 0; // 0 to 63
    std::uint32_t seqParameterSetId = 0; // 0 to 15
    bool dependentSliceSegmentsEnabled = false;
    bool outputFlagPresent = false;
    std::uint32_t numExtraSliceHeaderBits = 0;
    bool tilesEnabled = false;
    bool entropyCodingSyncEnabled = false;
};

// Parses the NAL unit (header onwards, start code removed). Returns null and
// fills `picture`, or returns what is wrong, phrased to follow "the picture
// parameter set", and leaves `picture` alone.
const char* ParsePictureParameterSet(std::span<const std::uint8_t> nalUnit, H265PictureParameters& picture);

} // namespace orvelle

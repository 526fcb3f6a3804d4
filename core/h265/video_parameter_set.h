// What the muxer needs from an HEVC video parameter set: its id, for the
// sequence parameter sets that refer to it, and the sub-layers it allows.
#pragma once

#include "core/h265/profile_tier_level.h"

#include <cstdint>
#include <span>

namespace orvelle {

// Names follow the syntax elements, a "_minus1" added back.
struct H265VideoParameters {
    std::uint32_t videoParameterSetId = 0; // 0 to 15
    std::uint32_t maxSubLayers = 1;
    bool temporalIdNesting = false;
    H265ProfileTierLevel profile;
};

// Parses the NAL unit (header onwards, start code removed) as far as its
// profile_tier_level(). Returns null and fills `video`, or returns what is
// wrong, phrased to follow "the video parameter set", and leaves `video`
// alone.
const char* ParseVideoParameterSet(std::span<const std::uint8_t> nalUnit, H265VideoParameters& video);

} // namespace orvelle

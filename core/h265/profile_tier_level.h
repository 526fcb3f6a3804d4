// profile_tier_level() of HEVC parameter sets: the general profile, tier and
// level that the decoder configuration record repeats, the sub-layers'
// stepped over.
#pragma once

#include "core/nal/bit_reader.h"

#include <cstdint>

namespace orvelle {

struct H265ProfileTierLevel {
    std::uint8_t profileSpace = 0; // general_profile_space
    bool highTier = false;         // general_tier_flag
    std::uint8_t profileIdc = 0;   // general_profile_idc
    // general_profile_compatibility_flag[0..31], flag 0 the most significant bit.
    std::uint32_t compatibilityFlags = 0;
    // The 48 bits from general_progressive_source_flag to general_inbld_flag
    // (or its reserved bit), in the order they are coded, in the low bits.
    std::uint64_t constraintFlags = 0;
    std::uint8_t levelIdc = 0; // general_level_idc: 30 times the level number
};

// Reads profile_tier_level(1, maxSubLayersMinus1) from where `reader` is.
// False, having read nothing, when maxSubLayersMinus1 is above 6, which no
// parameter set may give; whether the fields were all there is for the
// caller to ask the reader.
bool ReadProfileTierLevel(BitReader& reader, std::uint32_t maxSubLayersMinus1, H265ProfileTierLevel& profile);

} // namespace orvelle

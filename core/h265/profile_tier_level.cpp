/*
 * Reads the general profile, tier and level into the caller's struct, then steps over the
 * sub-layers' fields so that the reader stands at whatever follows the structure.
 */
#include "core/h265/profile_tier_level.h"

namespace orvelle {
namespace {

// sps_max_sub_layers_minus1 and vps_max_sub_layers_minus1 are at most 6,
// and the syntax pads the sub-layer flags to eight sub-layers.
constexpr std::uint32_t MaximumSubLayersMinus1 = 6;
constexpr std::uint32_t PaddedSubLayers = 8;

// A sub-layer's profile fields: space, tier, profile, 32 compatibility flags
// and 48 constraint bits.
constexpr int SubLayerProfileBits = 2 + 1 + 5 + 32 + 48;
constexpr int SubLayerLevelBits = 8;

// Steps over any number of bits in reads of 32 at most. A sub-layer with both parts has 88 + 8 =
// 96 bits: two reads in the loop and a last one of 32.
void Skip(BitReader& reader, int bits)
{
    for (; bits > 32; bits -= 32) {
        reader.Bits(32);
    }
    reader.Bits(bits);
}

} // namespace

bool ReadProfileTierLevel(BitReader& reader, std::uint32_t maxSubLayersMinus1, H265ProfileTierLevel& profile)
{
    if (maxSubLayersMinus1 > MaximumSubLayersMinus1) {
        return false;
    }
    profile.profileSpace = static_cast<std::uint8_t>(reader.Bits(2));
    profile.highTier = reader.Flag();
    profile.profileIdc = static_cast<std::uint8_t>(reader.Bits(5));
    profile.compatibilityFlags = reader.Bits(32);
    const std::uint64_t constraintHigh = reader.Bits(16);
    // The high 16 bits are held in a 64-bit value, so shifting them by 32 loses nothing.
    profile.constraintFlags = constraintHigh << 32 | reader.Bits(32);
    profile.levelIdc = static_cast<std::uint8_t>(reader.Bits(8));
    bool profilePresent[MaximumSubLayersMinus1] = {};
    bool levelPresent[MaximumSubLayersMinus1] = {};
    // The flags of all sub-layers precede the data of the first, so they have to be remembered
    // until the second loop.
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.Flag(); // sub_layer_profile_present_flag
        levelPresent[i] = reader.Flag();   // sub_layer_level_present_flag
    }
    if (maxSubLayersMinus1 > 0) {
        // With maxSubLayersMinus1 at 2 this is 2 * (8 - 2) = 12 bits; with 0 there is no padding.
        Skip(reader, static_cast<int>(2 * (PaddedSubLayers - maxSubLayersMinus1))); // reserved_zero_2bits
    }
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        Skip(reader, (profilePresent[i] ? SubLayerProfileBits : 0) + (levelPresent[i] ? SubLayerLevelBits : 0));
    }
    return true;
}

} // namespace orvelle

// What the muxer needs from an H.264 sequence parameter set: the coded
// picture size after cropping, and the profile and level.
#pragma once

#include <cstdint>
#include <span>

namespace orvelle {

struct H264Sequence {
    uint8_t profileIdc = 0;
    uint8_t constraintFlags = 0; // the byte after profile_idc: constraint_set0..5 and reserved bits
    uint8_t levelIdc = 0;
    uint32_t chromaFormatIdc = 1;
    bool frameMbsOnly = true;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Parses the NAL unit (header byte onwards, start code removed). Returns null
// and fills `sequence`, or returns what is wrong, phrased to follow "the
// sequence parameter set".
const char* ParseSequenceParameterSet(std::span<const uint8_t> nalUnit, H264Sequence& sequence);

} // namespace orvelle

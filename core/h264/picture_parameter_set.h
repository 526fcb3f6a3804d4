// What slice headers need from an H.264 picture parameter set.
#pragma once

#include <cstdint>
#include <span>

namespace orvelle {

// The fields up to redundant_pic_cnt_present_flag, which is as far as a
// slice header reaches into the PPS before its dec_ref_pic_marking. Names
// follow the syntax elements, a "_minus1" added back.
struct H264PictureParameters {
    std::uint32_t picParameterSetId = 0;
    std::uint32_t seqParameterSetId = 0;
    bool entropyCodingMode = false;
    bool bottomFieldPicOrderInFramePresent = false;
    std::uint32_t numSliceGroups = 1;
    std::uint32_t numRefIdxL0DefaultActive = 1;
    std::uint32_t numRefIdxL1DefaultActive = 1;
    bool weightedPred = false;
    std::uint32_t weightedBipredIdc = 0;
    bool redundantPicCntPresent = false;
};

// Parses the NAL unit (header byte onwards, start code removed). Returns null
// and fills `picture`, or returns what is wrong, phrased to follow "the
// picture parameter set", and leaves `picture` alone.
const char* ParsePictureParameterSet(std::span<const std::uint8_t> nalUnit, H264PictureParameters& picture);

} // namespace orvelle

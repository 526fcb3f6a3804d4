// What the muxer needs from an HEVC sequence parameter set: the profile,
// chroma format and bit depths for the decoder configuration, the picture
// size after the conformance window, what slice headers and picture order
// counts depend on, the reordering the stream allows and the VUI's timing.
#pragma once

#include "core/h265/profile_tier_level.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// VUI timing: a picture lasts numUnitsInTick / timeScale seconds; both are
// above 0.
struct H265Timing {
    std::uint32_t numUnitsInTick = 0;
    std::uint32_t timeScale = 0;
};

// Names follow the syntax elements; a "_minus1", "_minus4" or "_minus8" is
// added back. The sub-layer fields are those of the highest sub-layer, which
// bound the whole stream.
struct H265Sequence {
    std::uint32_t videoParameterSetId = 0;
    std::uint32_t maxSubLayers = 1;
    bool temporalIdNesting = false;
    H265ProfileTierLevel profile;
    std::uint32_t seqParameterSetId = 0; // 0 to 15
    std::uint32_t chromaFormatIdc = 1;   // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    bool separateColourPlane = false;
    std::uint32_t codedWidth = 0; // pic_width_in_luma_samples
    std::uint32_t codedHeight = 0;
    std::uint32_t width = 0; // within the conformance window
    std::uint32_t height = 0;
    std::uint32_t bitDepthLuma = 8;
    std::uint32_t bitDepthChroma = 8;
    std::uint32_t log2MaxPicOrderCntLsb = 4;
    std::uint32_t maxDecPicBuffering = 1;
    std::uint32_t maxNumReorderPics = 0;
    std::uint32_t log2CtbSize = 4; // CtbLog2SizeY
    std::uint32_t picSizeInCtbs = 0;
    std::optional<H265Timing> timing;
    // Of the VUI's bitstream restriction; 0 when absent.
    std::uint32_t minSpatialSegmentationIdc = 0;
};

// Parses the NAL unit (header onwards, start code removed). Returns null and
// fills `sequence`, or returns what is wrong, phrased to follow "the
// sequence parameter set", and leaves `sequence` alone. Everything up to
// vui_parameters_present_flag must be there and valid; the VUI is read as
// far as it goes, and a part of it that is cut short or out of range is left
// out (timing or segmentation absent) rather than refusing a stream that
// decoders take.
const char* ParseSequenceParameterSet(std::span<const std::uint8_t> nalUnit, H265Sequence& sequence);

} // namespace orvelle

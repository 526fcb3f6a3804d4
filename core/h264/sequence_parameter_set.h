// What the muxer needs from an H.264 sequence parameter set: the profile and
// level, the picture size after cropping, the fields that slice headers and
// picture order counts depend on, and the VUI's timing and reordering limits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// VUI timing_info: a clock tick lasts numUnitsInTick / timeScale seconds (a
// frame two ticks); both are above 0.
struct H264Timing {
    std::uint32_t numUnitsInTick = 0;
    std::uint32_t timeScale = 0;
    bool fixedFrameRate = false;
};

// VUI bitstream_restriction: the most frames that precede any frame in
// decoding order and follow it in output order, and the most frames the
// decoder holds. maxNumReorderFrames <= maxDecFrameBuffering <= 16.
struct H264BitstreamRestriction {
    std::uint32_t maxNumReorderFrames = 0;
    std::uint32_t maxDecFrameBuffering = 0;
};

// Fields keep the names of their syntax elements; a "_minus4" or "_minus1" is
// added back.
struct H264Sequence {
    std::uint8_t profileIdc = 0;
    std::uint8_t constraintFlags = 0; // the byte after profile_idc: constraint_set0..5 and reserved bits
    std::uint8_t levelIdc = 0;
    std::uint32_t seqParameterSetId = 0;
    std::uint32_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    std::uint32_t bitDepthLuma = 8;
    std::uint32_t bitDepthChroma = 8;
    std::uint32_t log2MaxFrameNum = 4;
    std::uint32_t picOrderCntType = 0;
    // pic_order_cnt_type 0:
    std::uint32_t log2MaxPicOrderCntLsb = 4;
    // pic_order_cnt_type 1:
    bool deltaPicOrderAlwaysZero = false;
    std::int32_t offsetForNonRefPic = 0;
    std::int32_t offsetForTopToBottomField = 0;
    std::uint32_t numRefFramesInPicOrderCntCycle = 0;
    std::array<std::int32_t, 255> offsetForRefFrame{};

    std::uint32_t maxNumRefFrames = 0;
    bool gapsInFrameNumValueAllowed = false;
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<H264Timing> timing;
    std::optional<H264BitstreamRestriction> bitstreamRestriction;
};

// Parses the NAL unit (header byte onwards, start code removed). Returns null
// and fills `sequence`, or returns what is wrong, phrased to follow "the
// sequence parameter set", and leaves `sequence` alone. Everything up to
// vui_parameters_present_flag must be there and valid; the VUI itself is
// read as far as it goes, and a part of it that is cut short or out of range
// is left out (timing or bitstream restriction absent) rather than refusing
// a stream that decoders take.
const char* ParseSequenceParameterSet(std::span<const std::uint8_t> nalUnit, H264Sequence& sequence);

} // namespace orvelle

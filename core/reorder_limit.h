// How many pictures an H.264 stream may hold back before presenting one: the
// bound on the window of pictures the writer keeps to give decode times.
#pragma once

#include "core/h264/sequence_parameter_set.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// No stream may reorder more pictures than its decoded picture buffer holds,
// which is 16 frames at most; also the limit of a stream whose SPS says
// nothing the writer can use.
inline constexpr std::uint32_t MaxReorderLimit = 16;

// What a sequence parameter set tells of its reorder limit.
struct ReorderFacts {
    std::uint8_t profileIdc = 0;
    std::uint8_t levelIdc = 0;
    bool constraintSet3 = false;
    std::uint32_t widthInMacroblocks = 0;
    // Of a frame: both fields of a stream coded as fields.
    std::uint32_t heightInMacroblocks = 0;
    // max_num_reorder_frames of the VUI bitstream restriction, when present.
    std::optional<std::uint32_t> maxNumReorderFrames;
};

// The stream's own max_num_reorder_frames, else the frames that its level's
// decoded picture buffer holds at its picture size; at most MaxReorderLimit.
std::uint32_t ReorderLimit(const ReorderFacts& facts);

// What a parsed sequence parameter set tells.
ReorderFacts ReorderFactsOf(const H264Sequence& sequence);

// The limit of the stream whose SPS (header byte onwards) this is;
// MaxReorderLimit when it cannot be parsed.
std::uint32_t ReorderLimitOfSps(std::span<const std::uint8_t> sps);

} // namespace orvelle

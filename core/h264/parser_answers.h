// What more than one of the H.264 parsers answers, so that they say it alike:
// each answer follows the NAL unit's name in a message.
#pragma once

#include "core/nal/parser_answers.h"

#include <cstdint>

namespace orvelle::h264_parsing {

inline constexpr const char* CutShort = nal_parsing::CutShort;

// num_ref_idx_l0/l1_active_minus1 is at most 31, in the PPS and in a slice
// header's override alike.
inline constexpr std::uint32_t MaximumReferenceIndices = 32;
inline constexpr const char* TooManyReferenceIndices = "has more than 32 reference indices in a list";

} // namespace orvelle::h264_parsing

// How many pictures an HEVC stream may hold back before presenting one: the
// bound on the pictures the core's writer keeps to give decode times, and on
// those mp4mux holds to place them in presentation order.
#pragma once

#include "core/h265/sequence_parameter_set.h"

#include <cstdint>
#include <span>

namespace orvelle {

// sps_max_num_reorder_pics of the highest sub-layer (below the 16 pictures a
// decoded picture buffer holds at most).
inline std::uint32_t H265ReorderLimit(const H265Sequence& sequence)
{
    return sequence.maxNumReorderPics;
}

// The limit of the stream whose SPS (header onwards) this is; `fallback`
// when it cannot be parsed.
std::uint32_t H265ReorderLimitOfSps(std::span<const std::uint8_t> sps, std::uint32_t fallback);

} // namespace orvelle

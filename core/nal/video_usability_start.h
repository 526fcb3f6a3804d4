// The fields H.264's and HEVC's VUI both begin with, which the muxer steps
// over: the sample aspect ratio, overscan, the video signal type and its
// colour description, and the chroma sample location.
#pragma once

#include "core/nal/bit_reader.h"

namespace orvelle {

void SkipVuiPictureFields(BitReader& reader);

} // namespace orvelle

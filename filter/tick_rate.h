// The rate at which the writer's worker ticks: the video frame rate.
#pragma once

#include "platform/dshow_types.h"

namespace orvelle {

// Ticks per second without video, and for a video format that gives no usable
// frame duration.
inline constexpr double DefaultTickRate = 25.0;

// 10^7 / AvgTimePerFrame of a video connection's format block, read only when
// the format type names a video header and the block holds all of it; the
// default when the block is missing, short or of another type, or when the
// frame duration is not positive.
double VideoTickRate(const AM_MEDIA_TYPE& videoType);

} // namespace orvelle

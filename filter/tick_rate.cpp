/*
 * Turns a video connection's frame duration into the worker's ticks per second, with a default for
 * unusable formats.
 */
#include "filter/tick_rate.h"

#include "core/format_blocks.h"

namespace orvelle {

namespace {

constexpr double UnitsPerSecond = 10000000.0;

} // namespace

double VideoTickRate(const AM_MEDIA_TYPE& videoType)
{
    const VideoFormat format = ReadVideoFormat({videoType.formattype, videoType.cbFormat, videoType.pbFormat});
    if (!format.present || format.avgTimePerFrame <= 0) {
        return DefaultTickRate;
    }
    // A frame duration of 333667, for example, gives about 29.97.
    return UnitsPerSecond / static_cast<double>(format.avgTimePerFrame);
}

} // namespace orvelle

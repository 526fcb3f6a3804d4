// Sample times (100 ns units) as the 90 kHz ticks of the video track.
#pragma once

#include "platform/dshow_types.h"

#include <cstdint>
#include <limits>

namespace orvelle {

// The video track's time scale, which the durations below count in.
inline constexpr std::uint32_t VideoTimeScale = 90000;

// time × 90000 / 10 000 000 rounded to the nearest tick (halves upward), so
// that a steady frame rate lands on whole ticks: 333333 units (a thirtieth
// of a second to the unit) is 3000 ticks, not 2999. 90000 / 10 000 000 is
// 9 / 1000; the time is split at whole thousands, rounded down also below
// zero, so that no REFERENCE_TIME overflows.
constexpr std::int64_t To90kHzTicks(REFERENCE_TIME time)
{
    const std::int64_t remainder = (time % 1000 + 1000) % 1000;
    const std::int64_t thousands = time / 1000 - (time % 1000 < 0 ? 1 : 0);
    return thousands * 9 + (remainder * 9 + 500) / 1000;
}

// 90 kHz ticks back in 100 ns units, to the nearest unit; beyond what a
// REFERENCE_TIME holds (ticks from hostile sample times), its nearest end.
constexpr REFERENCE_TIME From90kHzTicks(std::int64_t ticks)
{
    constexpr std::int64_t mostTicks = (std::numeric_limits<REFERENCE_TIME>::max() / 1000 - 1) * 9;
    if (ticks > mostTicks || ticks < -mostTicks) {
        return ticks > 0 ? std::numeric_limits<REFERENCE_TIME>::max() : std::numeric_limits<REFERENCE_TIME>::min();
    }
    return ticks / 9 * 1000 + (ticks % 9 * 1000 + (ticks < 0 ? -4 : 4)) / 9;
}

// The duration of an access unit that ends at `currentStop` after one that
// ended at `previousStop`. Each end point is rounded on its own, so rounding
// errors do not add up. Time that runs backwards gives 0, and a gap beyond the
// 32-bit duration field gives its largest value, rather than a wrapped one.
constexpr std::uint32_t DurationTicks(REFERENCE_TIME previousStop, REFERENCE_TIME currentStop)
{
    const std::int64_t end = To90kHzTicks(currentStop);
    const std::int64_t begin = To90kHzTicks(previousStop);
    if (end <= begin) {
        return 0;
    }
    const std::int64_t ticks = end - begin;
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ticks > largest ? largest : ticks);
}

} // namespace orvelle

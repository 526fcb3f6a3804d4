// The video frame rate given on the command line, and the sample times it
// gives in 100 ns units (REFERENCE_TIME).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle {

// Frames per second as a reduced fraction; 30 where nothing says otherwise.
struct FrameRate {
    uint32_t numerator = 30;
    uint32_t denominator = 1;
};

// The rates the video track's 90 kHz clock holds. A frame lasts at least
// ShortestFrameUnits of 100 ns, so that each lasts at least one tick however
// its stamped times round; and at most LongestFrameSeconds, so that the
// composition offsets of the deepest reordering (two frames for each of 16
// pictures) stay within the 50 minutes that readers take, and every
// duration within its 32-bit field.
inline constexpr uint64_t ShortestFrameUnits = 112;
inline constexpr uint64_t LongestFrameSeconds = 90;
// The same, as messages say it: 10^7 / 112 is 89285.71...
inline constexpr const char* HeldRatesText = "from 1/90 to 89285.7 frames a second";

bool TrackClockHolds(FrameRate rate);

struct FrameRateParse {
    FrameRate rate;
    const char* problem = nullptr; // null when the text was a frame rate
};

// An integer ("25"), a decimal ("29.97") or a fraction ("30000/1001"); the
// rate must be positive and one that the track's clock holds.
FrameRateParse ParseFrameRate(std::string_view text);

// 30, 29.97, 23.976: up to three decimals, trailing zeros dropped.
std::string FramesPerSecondText(FrameRate rate);

// The frame duration rounded to 100 ns: AvgTimePerFrame.
int64_t AverageTimePerFrame(FrameRate rate);

// When frame `index` starts, rounded to 100 ns. Computed from the index, so
// that rounding never accumulates: frame i stops where frame i + 1 starts.
int64_t FrameStartTime(FrameRate rate, uint64_t index);

} // namespace orvelle

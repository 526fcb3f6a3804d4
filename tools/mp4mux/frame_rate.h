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

// The frame durations (AvgTimePerFrame, 100 ns units) the muxer takes: at
// least one unit, and at most 10^12, since it ticks its writer at
// 10^7 / AvgTimePerFrame per second and refuses to tick below 0.00001.
inline constexpr int64_t ShortestFrameTime = 1;
inline constexpr int64_t LongestFrameTime = 1'000'000'000'000;

struct FrameRateParse {
    FrameRate rate;
    const char* problem = nullptr; // null when the text was a frame rate
};

// An integer ("25"), a decimal ("29.97") or a fraction ("30000/1001"); the
// rate must be positive and give a frame duration the muxer takes.
FrameRateParse ParseFrameRate(std::string_view text);

// 30, 29.97, 23.976: up to three decimals, trailing zeros dropped.
std::string FramesPerSecondText(FrameRate rate);

// The frame duration rounded to 100 ns: AvgTimePerFrame.
int64_t AverageTimePerFrame(FrameRate rate);

// When frame `index` starts, rounded to 100 ns. Computed from the index, so
// that rounding never accumulates: frame i stops where frame i + 1 starts.
int64_t FrameStartTime(FrameRate rate, uint64_t index);

} // namespace orvelle

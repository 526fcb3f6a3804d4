// The frame rate the video is muxed at: the one the command line gives, else
// the one the stream's SPS gives (VUI timing), else 30, assumed.
#pragma once

#include "core/h264/sequence_parameter_set.h"
#include "core/h265/sequence_parameter_set.h"
#include "tools/mp4mux/frame_rate.h"

#include <optional>
#include <string>

namespace orvelle {

enum class FrameRateSource {
    CommandLine,
    Stream,
    Assumed,
};

struct VideoFrameRate {
    FrameRate rate;
    FrameRateSource source = FrameRateSource::Assumed;
    // What the SPS's VUI timing gives, when it has timing, and whether that
    // can be the video's frame rate.
    std::optional<FrameRate> streamRate;
    bool streamRateUsable = false;
};

// The most frames per second that VUI timing is taken to mean: a stream
// whose clock ticks faster gives the tick of its clock, not its frame rate.
inline constexpr uint32_t MostStreamFramesPerSecond = 1000;

// time_scale / (2 * num_units_in_tick), reduced: a frame lasts two clock
// ticks, a field one, so this is the rate of frames (or field pairs) either
// way. None without VUI timing, or when the fraction does not fit 32 bits.
std::optional<FrameRate> StreamFrameRate(const H264Sequence& sequence);
// HEVC: vui_time_scale / vui_num_units_in_tick, a picture lasting one tick.
std::optional<FrameRate> StreamFrameRate(const H265Sequence& sequence);

// `streamRate` is what the stream's SPS gives, if anything.
VideoFrameRate ChooseFrameRate(std::optional<FrameRate> given, std::optional<FrameRate> streamRate);

// What the user should know about the choice, if anything: a --frame-rate
// that overrides another rate in the stream, or a stream rate that cannot be
// used. Phrased to follow the stream's name and a colon.
std::optional<std::string> FrameRateWarning(const VideoFrameRate& chosen);

// "25 fps", "29.97 fps (30000/1001)".
std::string DescribeFrameRate(FrameRate rate);

} // namespace orvelle

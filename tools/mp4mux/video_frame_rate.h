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

// What the SPS's VUI timing says of the frame rate.
enum class StreamRateKind {
    None,       // no timing
    FrameRate,  // the video's frame rate
    Clock,      // a tick of 1 ms or finer without a fixed frame rate: an encoder's clock
    OutOfRange, // a rate the track's clock does not hold
};

struct VideoFrameRate {
    FrameRate rate;
    FrameRateSource source = FrameRateSource::Assumed;
    // What the SPS's VUI timing gives, when it has timing, and what that is.
    std::optional<FrameRate> streamRate;
    StreamRateKind streamRateKind = StreamRateKind::None;
};

// The finest VUI clock tick taken for half a frame when the stream does not
// say its frame rate is fixed, in ticks per second: an encoder that stamps
// in milliseconds writes a clock of this or more.
inline constexpr uint32_t FinestFrameRateTicksPerSecond = 1000;

// What the SPS's VUI timing says: the rate of frames it gives and what that
// is.
struct StreamTiming {
    std::optional<FrameRate> rate;
    StreamRateKind kind = StreamRateKind::None;
};

// H.264: time_scale / (2 * num_units_in_tick), reduced: a frame lasts two
// clock ticks, a field one, so this is the rate of frames (or field pairs)
// either way. None without VUI timing, or when the fraction does not fit 32
// bits. A fine clock is one when fixed_frame_rate_flag is off.
std::optional<FrameRate> StreamFrameRate(const H264Sequence& sequence);
StreamTiming StreamTimingOf(const H264Sequence& sequence);
// HEVC: vui_time_scale / vui_num_units_in_tick, a picture lasting one tick.
// Its VUI says nothing of a fixed rate, so a fine clock is always one.
std::optional<FrameRate> StreamFrameRate(const H265Sequence& sequence);
StreamTiming StreamTimingOf(const H265Sequence& sequence);

VideoFrameRate ChooseFrameRate(std::optional<FrameRate> given, const StreamTiming& timing);
inline VideoFrameRate ChooseFrameRate(std::optional<FrameRate> given, const H264Sequence& sequence)
{
    return ChooseFrameRate(given, StreamTimingOf(sequence));
}

// What the user should know about the choice, if anything: a --frame-rate
// that overrides another rate in the stream, a stream rate that cannot be
// used, or a rate assumed. Phrased to follow the stream's name and a colon.
std::optional<std::string> FrameRateWarning(const VideoFrameRate& chosen);

// "25 fps", "29.97 fps (30000/1001)".
std::string DescribeFrameRate(FrameRate rate);

} // namespace orvelle

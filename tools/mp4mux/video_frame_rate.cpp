#include "tools/mp4mux/video_frame_rate.h"

#include <limits>
#include <numeric>

namespace orvelle {
namespace {

bool SameRate(FrameRate a, FrameRate b)
{
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A rate the muxer takes, and at most MostStreamFramesPerSecond.
bool UsableStreamRate(FrameRate rate)
{
    const int64_t frameTime = AverageTimePerFrame(rate);
    return frameTime >= ShortestFrameTime && frameTime <= LongestFrameTime &&
           uint64_t{rate.numerator} <= uint64_t{MostStreamFramesPerSecond} * rate.denominator;
}

// numerator / denominator frames per second, reduced; none when it does
// not fit 32 bits.
std::optional<FrameRate> ReducedRate(uint64_t numerator, uint64_t denominator)
{
    const uint64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    if (numerator > std::numeric_limits<uint32_t>::max() || denominator > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return FrameRate{static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

} // namespace

std::optional<FrameRate> StreamFrameRate(const H264Sequence& sequence)
{
    if (!sequence.timing) {
        return std::nullopt;
    }
    return ReducedRate(sequence.timing->timeScale, uint64_t{2} * sequence.timing->numUnitsInTick);
}

std::optional<FrameRate> StreamFrameRate(const H265Sequence& sequence)
{
    if (!sequence.timing) {
        return std::nullopt;
    }
    return ReducedRate(sequence.timing->timeScale, sequence.timing->numUnitsInTick);
}

VideoFrameRate ChooseFrameRate(std::optional<FrameRate> given, std::optional<FrameRate> streamRate)
{
    VideoFrameRate chosen;
    chosen.streamRate = streamRate;
    chosen.streamRateUsable = chosen.streamRate && UsableStreamRate(*chosen.streamRate);
    if (given) {
        chosen.rate = *given;
        chosen.source = FrameRateSource::CommandLine;
    } else if (chosen.streamRateUsable) {
        chosen.rate = *chosen.streamRate;
        chosen.source = FrameRateSource::Stream;
    }
    return chosen;
}

std::optional<std::string> FrameRateWarning(const VideoFrameRate& chosen)
{
    if (!chosen.streamRate) {
        return std::nullopt;
    }
    const std::string streamRate = DescribeFrameRate(*chosen.streamRate);
    if (chosen.source == FrameRateSource::CommandLine) {
        if (!chosen.streamRateUsable || SameRate(chosen.rate, *chosen.streamRate)) {
            return std::nullopt;
        }
        return "the video is muxed at " + DescribeFrameRate(chosen.rate) + " as --frame-rate says, not at the " +
               streamRate + " that the stream's SPS gives (VUI timing)";
    }
    if (!chosen.streamRateUsable) {
        return "the stream's SPS gives " + streamRate + " (VUI timing), which cannot be its frame rate; " +
               DescribeFrameRate(chosen.rate) + " assumed: give the rate with --frame-rate";
    }
    return std::nullopt;
}

std::string DescribeFrameRate(FrameRate rate)
{
    std::string text = FramesPerSecondText(rate) + " fps";
    if (rate.denominator != 1) {
        text += " (" + std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator) + ")";
    }
    return text;
}

} // namespace orvelle

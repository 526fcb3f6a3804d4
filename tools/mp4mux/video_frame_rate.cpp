#include "tools/mp4mux/video_frame_rate.h"

#include <limits>
#include <numeric>

namespace orvelle {
namespace {

bool SameRate(FrameRate a, FrameRate b)
{
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

StreamRateKind KindOf(const H264Timing& timing, FrameRate rate)
{
    // A tick lasts num_units_in_tick / time_scale seconds.
    const bool fineClock =
        uint64_t{timing.timeScale} >= uint64_t{FinestFrameRateTicksPerSecond} * timing.numUnitsInTick;
    if (fineClock && !timing.fixedFrameRate) {
        return StreamRateKind::Clock;
    }
    return TrackClockHolds(rate) ? StreamRateKind::FrameRate : StreamRateKind::OutOfRange;
}

} // namespace

std::optional<FrameRate> StreamFrameRate(const H264Sequence& sequence)
{
    if (!sequence.timing) {
        return std::nullopt;
    }
    uint64_t numerator = sequence.timing->timeScale;
    uint64_t denominator = uint64_t{2} * sequence.timing->numUnitsInTick;
    const uint64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    if (denominator > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return FrameRate{static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

VideoFrameRate ChooseFrameRate(std::optional<FrameRate> given, const H264Sequence& sequence)
{
    VideoFrameRate chosen;
    chosen.streamRate = StreamFrameRate(sequence);
    if (chosen.streamRate) {
        chosen.streamRateKind = KindOf(*sequence.timing, *chosen.streamRate);
    }
    if (given) {
        chosen.rate = *given;
        chosen.source = FrameRateSource::CommandLine;
    } else if (chosen.streamRateKind == StreamRateKind::FrameRate) {
        chosen.rate = *chosen.streamRate;
        chosen.source = FrameRateSource::Stream;
    }
    return chosen;
}

std::optional<std::string> FrameRateWarning(const VideoFrameRate& chosen)
{
    const std::string assumed = "; " + DescribeFrameRate(chosen.rate) + " assumed: give --frame-rate";
    switch (chosen.streamRateKind) {
    case StreamRateKind::None:
        if (chosen.source == FrameRateSource::Assumed) {
            return "no frame rate in the stream" + assumed;
        }
        return std::nullopt;
    case StreamRateKind::FrameRate:
        if (chosen.source != FrameRateSource::CommandLine || SameRate(chosen.rate, *chosen.streamRate)) {
            return std::nullopt;
        }
        return "the video is muxed at " + DescribeFrameRate(chosen.rate) + " as --frame-rate says, not at the " +
               DescribeFrameRate(*chosen.streamRate) + " that the stream's SPS gives (VUI timing)";
    case StreamRateKind::Clock:
        if (chosen.source == FrameRateSource::CommandLine) {
            return std::nullopt;
        }
        return "the stream's SPS gives " + DescribeFrameRate(*chosen.streamRate) +
               " (VUI timing) without a fixed frame rate: the tick of an encoder's clock of 1 ms or finer, not its "
               "frame rate" +
               assumed;
    case StreamRateKind::OutOfRange:
        if (chosen.source == FrameRateSource::CommandLine) {
            return std::nullopt;
        }
        return "the stream's SPS gives " + DescribeFrameRate(*chosen.streamRate) +
               " (VUI timing), which the video track's 90 kHz clock does not hold (it holds rates " + HeldRatesText +
               ")" + assumed;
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

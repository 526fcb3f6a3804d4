/*
 * Decides the frame rate a video is muxed at and words the warning when that choice needs one.
 * StreamTimingOf turns the timing of an H.264 or H.265 sequence into a reduced rate and a
 * judgement of whether it can be used; ChooseFrameRate sets this against the rate given by the
 * user, and FrameRateWarning explains the result. A stream rate that is not used stays in the
 * record, because the warning quotes it.
 */
#include "tools/mp4mux/video_frame_rate.h"

#include <limits>
#include <numeric>

namespace orvelle {
namespace {

// Compares term by term, so 50/2 and 25/1 differ: both rates need to be in lowest terms.
bool SameRate(FrameRate a, FrameRate b)
{
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A tick lasts numUnitsInTick / timeScale seconds; `fixedRate` says whether
// the stream holds its frame rate, which a fine clock then is.
StreamRateKind KindOf(std::uint32_t numUnitsInTick, std::uint32_t timeScale, bool fixedRate, FrameRate rate)
{
    // Multiplied out in 64 bits instead of divided, so nothing is rounded. By the 1 ms limit that
    // the warning names, a tick of 1/90000 s is fine, while one of 1001/60000 s, about 16.7 ms, is
    // not.
    const bool fineClock = uint64_t{timeScale} >= uint64_t{FinestFrameRateTicksPerSecond} * numUnitsInTick;
    if (fineClock && !fixedRate) {
        return StreamRateKind::Clock;
    }
    return TrackClockHolds(rate) ? StreamRateKind::FrameRate : StreamRateKind::OutOfRange;
}

// numerator / denominator frames per second, reduced; none when it does
// not fit 32 bits.
std::optional<FrameRate> ReducedRate(uint64_t numerator, uint64_t denominator)
{
    const uint64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    // Tested after the reduction, so large terms may still fit: 3000000000 / 6000000000 becomes
    // 1/2.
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
    // An H.264 tick is a field's time, two to a frame: time scale 60000 with 1001 units gives
    // 60000/2002, reduced to 30000/1001. The doubling is done in 64 bits, where it cannot
    // overflow.
    return ReducedRate(sequence.timing->timeScale, uint64_t{2} * sequence.timing->numUnitsInTick);
}

StreamTiming StreamTimingOf(const H264Sequence& sequence)
{
    StreamTiming timing{StreamFrameRate(sequence)};
    // Without a rate, whether the timing is absent or too large for 32 bits, the kind keeps its
    // default.
    if (timing.rate) {
        const H264Timing& vui = *sequence.timing;
        timing.kind = KindOf(vui.numUnitsInTick, vui.timeScale, vui.fixedFrameRate, *timing.rate);
    }
    return timing;
}

std::optional<FrameRate> StreamFrameRate(const H265Sequence& sequence)
{
    if (!sequence.timing) {
        return std::nullopt;
    }
    // An H.265 tick spans a whole picture, so nothing is doubled: 30000 with 1001 units is already
    // 30000/1001.
    return ReducedRate(sequence.timing->timeScale, sequence.timing->numUnitsInTick);
}

StreamTiming StreamTimingOf(const H265Sequence& sequence)
{
    StreamTiming timing{StreamFrameRate(sequence)};
    if (timing.rate) {
        // No fixed-rate flag is passed on here, so a fine tick is classed as a clock in every
        // case.
        timing.kind = KindOf(sequence.timing->numUnitsInTick, sequence.timing->timeScale, false, *timing.rate);
    }
    return timing;
}

VideoFrameRate ChooseFrameRate(std::optional<FrameRate> given, const StreamTiming& timing)
{
    VideoFrameRate chosen;
    chosen.streamRate = timing.rate;
    chosen.streamRateKind = timing.kind;
    if (given) {
        chosen.rate = *given;
        chosen.source = FrameRateSource::CommandLine;
    } else if (chosen.streamRateKind == StreamRateKind::FrameRate) {
        // Reached only for a usable stream rate. For the other kinds `rate` and `source` keep
        // their defaults, which the warning calls assumed.
        chosen.rate = *chosen.streamRate;
        chosen.source = FrameRateSource::Stream;
    }
    return chosen;
}

std::optional<std::string> FrameRateWarning(const VideoFrameRate& chosen)
{
    const std::string assumed = "; " + DescribeFrameRate(chosen.rate) + " assumed: give --frame-rate";
    // Every kind but None is set only beside a rate, which is why the cases below may dereference
    // `streamRate`.
    switch (chosen.streamRateKind) {
    case StreamRateKind::None:
        if (chosen.source == FrameRateSource::Assumed) {
            return "no frame rate in the stream" + assumed;
        }
        return std::nullopt;
    case StreamRateKind::FrameRate:
        // If the user gave no rate, the stream's own was chosen and there is nothing to report; a
        // given rate is reported only where it differs.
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
    // A whole rate such as 25/1 needs no fraction; 30000/1001 gets " (30000/1001)" added, since
    // its decimal text may be rounded.
    if (rate.denominator != 1) {
        text += " (" + std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator) + ")";
    }
    return text;
}

} // namespace orvelle

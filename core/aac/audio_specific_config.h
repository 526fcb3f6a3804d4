// The AudioSpecificConfig, the decoder configuration of an AAC track: the
// clock a track of it runs at, read from it, and the configuration of plain
// AAC LC, built from a rate and a channel count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// What a track's timing takes from its configuration: its time scale, the
// rate of the core coder's samples, and the samples of that rate in one
// frame. An SBR or PS configuration (object type 5 or 29) names the core's
// rate besides the doubled one that a decoder outputs; its frames still hold
// `frameLength` samples of the core rate, so a track timed by the core plays
// at the right speed whatever the decoder makes of it.
struct AacTrackClock {
    std::uint32_t sampleRate = 0;
    std::uint32_t frameLength = 0;
    bool operator==(const AacTrackClock&) const = default;
};

// The clock of `configuration`; none when it cannot be read, names a rate of
// 0, or is of an object type other than the AAC ones (Main, LC, SSR, LTP,
// their error-resilient forms, LD and ELD, also behind SBR or PS).
std::optional<AacTrackClock> ReadAacTrackClock(std::span<const std::uint8_t> configuration);

// A configuration of at most five bytes.
struct BuiltAudioSpecificConfig {
    std::array<std::uint8_t, 5> bytes{};
    std::size_t size = 0;
    std::span<const std::uint8_t> View() const { return {bytes.data(), size}; }
};

// A rate that a configuration can name: by its sampling frequency index, or
// explicitly in 24 bits.
bool IsNameableSampleRate(std::uint32_t rate);
// A channel count that a channel configuration stands for: 1 to 6, and 8 (as 7).
bool HasChannelConfiguration(std::uint32_t channels);

// AAC LC at `rate` with `channels`; none when either cannot be named.
// 44100 Hz stereo gives 12 10.
std::optional<BuiltAudioSpecificConfig> BuildLcAudioSpecificConfig(std::uint32_t rate, std::uint32_t channels);

} // namespace orvelle

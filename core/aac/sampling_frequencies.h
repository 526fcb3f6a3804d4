// The sampling frequencies that AAC headers name by index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvelle {

inline constexpr std::array<std::uint32_t, 13> AacSamplingFrequencies = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The index that stands for `rate`; none for a rate without one.
inline constexpr std::optional<std::uint8_t> SamplingFrequencyIndexOf(std::uint32_t rate)
{
    for (std::size_t index = 0; index < AacSamplingFrequencies.size(); ++index) {
        if (AacSamplingFrequencies[index] == rate) {
            return static_cast<std::uint8_t>(index);
        }
    }
    return std::nullopt;
}

} // namespace orvelle

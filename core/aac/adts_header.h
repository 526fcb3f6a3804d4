// The ADTS header in front of an AAC frame: what it says of the frame and of
// the stream's decoder configuration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

inline constexpr std::size_t AdtsHeaderBytes = 7;
inline constexpr std::size_t AdtsCrcBytes = 2;

struct AdtsHeader {
    std::uint8_t objectType = 0; // the profile + 1: 2 is AAC LC
    std::uint8_t samplingFrequencyIndex = 0;
    std::uint8_t channelConfiguration = 0;
    bool crcPresent = false;
    std::uint32_t frameLength = 0; // header included
    std::uint32_t rawDataBlocks = 1;

    std::size_t HeaderLength() const { return crcPresent ? AdtsHeaderBytes + AdtsCrcBytes : AdtsHeaderBytes; }
    // The rate the index names; 0 for a reserved index.
    std::uint32_t SampleRate() const;
    // Channel configuration 7 is eight channels.
    std::uint32_t Channels() const { return channelConfiguration == 7 ? 8 : channelConfiguration; }
    // Object type, sampling frequency index and channel configuration, the
    // fields that make the decoder configuration.
    bool SameConfiguration(const AdtsHeader& other) const;
    // AudioSpecificConfig: object type (5 bits), sampling frequency index
    // (4), channel configuration (4), then three zero bits of GASpecificConfig.
    std::array<std::uint8_t, 2> AudioSpecificConfig() const;
};

// Whether `bytes` begin with the 12 sync bits and layer 00, as far as they reach.
bool StartsWithAdtsSync(std::span<const std::uint8_t> bytes);

// The header at the start of `bytes`: none without its sync word and layer,
// or with fewer than AdtsHeaderBytes bytes. Its fields are as read; see
// ProblemOf for whether they describe a frame that can be taken.
std::optional<AdtsHeader> ParseAdtsHeader(std::span<const std::uint8_t> bytes);

enum class AdtsHeaderProblem {
    None,
    ReservedSamplingFrequency,
    ChannelsInStream,     // channel configuration 0: the layout is in the frame
    SeveralRawDataBlocks, // the raw frames cannot be told apart
    FrameNoLongerThanHeader,
};

AdtsHeaderProblem ProblemOf(const AdtsHeader& header);

} // namespace orvelle

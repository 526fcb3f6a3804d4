/*
 * Converts between the bits of an AudioSpecificConfig and the few values that a track needs.
 * Reading walks the fields in order, steps over an SBR or PS extension to the core object type
 * behind it, and yields the core's rate and frame length. Building goes the other way for AAC LC
 * alone: it checks rate and channels first, then writes the fields through a small bit writer.
 * Both directions share the table of indexed rates and the escape index for an explicit one.
 */
#include "core/aac/audio_specific_config.h"

#include "core/aac/sampling_frequencies.h"
#include "core/nal/bit_reader.h"

namespace orvelle {

namespace {

enum class AudioObjectType : std::uint32_t {
    Main = 1,
    LowComplexity = 2,
    ScalableSamplingRate = 3,
    LongTermPrediction = 4,
    SpectralBandReplication = 5,
    ErrorResilientLowComplexity = 17,
    ErrorResilientLongTermPrediction = 19,
    ErrorResilientLowDelay = 23,
    ParametricStereo = 29,
    EscapeValue = 31,
    ErrorResilientEnhancedLowDelay = 39,
};

constexpr std::uint32_t ExplicitFrequencyIndex = 0xF;
constexpr std::uint32_t LargestExplicitRate = (1u << 24) - 1;

AudioObjectType ReadObjectType(BitReader& reader)
{
    const std::uint32_t type = reader.Bits(5);
    // Type 31 is an escape: six more bits are added to 32, so 31 followed by 7 means type 39.
    return static_cast<AudioObjectType>(
        type == static_cast<std::uint32_t>(AudioObjectType::EscapeValue) ? 32 + reader.Bits(6) : type);
}

std::uint32_t ReadSamplingFrequency(BitReader& reader)
{
    const std::uint32_t index = reader.Bits(4);
    if (index == ExplicitFrequencyIndex) {
        return reader.Bits(24);
    }
    // Indices 13 and 14 name no rate; the 0 makes ReadAacTrackClock refuse the configuration.
    return index < AacSamplingFrequencies.size() ? AacSamplingFrequencies[index] : 0;
}

// The frame length in samples that frameLengthFlag selects, for the object
// types whose configuration begins with it; 0 for the others.
std::uint32_t FrameLength(AudioObjectType type, bool shortFrames)
{
    switch (type) {
    case AudioObjectType::Main:
    case AudioObjectType::LowComplexity:
    case AudioObjectType::ScalableSamplingRate:
    case AudioObjectType::LongTermPrediction:
    case AudioObjectType::ErrorResilientLowComplexity:
    case AudioObjectType::ErrorResilientLongTermPrediction:
        return shortFrames ? 960 : 1024;
    case AudioObjectType::ErrorResilientLowDelay:
    case AudioObjectType::ErrorResilientEnhancedLowDelay:
        return shortFrames ? 480 : 512;
    default:
        return 0;
    }
}

// Writes bit fields most significant bit first into a built configuration.
class ConfigWriter {
public:
    void Bits(std::uint32_t value, int count)
    {
        // Only one bits are stored, which relies on the bytes starting as zero. Nothing checks the
        // position against the array: the longest configuration, 5 + 4 + 24 + 4 + 3 = 40 bits,
        // fills its five bytes exactly.
        for (int bit = count - 1; bit >= 0; --bit) {
            if ((value >> bit) & 1) {
                built.bytes[position / 8] |= static_cast<std::uint8_t>(0x80 >> (position % 8));
            }
            ++position;
        }
        // Rounded up to whole bytes: 16 bits make 2, 17 would make 3.
        built.size = (position + 7) / 8;
    }
    const BuiltAudioSpecificConfig& Built() const { return built; }

private:
    BuiltAudioSpecificConfig built;
    std::size_t position = 0;
};

} // namespace

std::optional<AacTrackClock> ReadAacTrackClock(std::span<const std::uint8_t> configuration)
{
    BitReader reader(configuration);
    AudioObjectType type = ReadObjectType(reader);
    const std::uint32_t sampleRate = ReadSamplingFrequency(reader);
    reader.Bits(4); // channelConfiguration
    // Behind SBR or PS come a second rate and the core's own object type. The type is replaced
    // because it decides the frame length, while sampleRate keeps the core's rate read before.
    if (type == AudioObjectType::SpectralBandReplication || type == AudioObjectType::ParametricStereo) {
        ReadSamplingFrequency(reader); // the extension's, the rate a decoder outputs
        type = ReadObjectType(reader);
    }
    const std::uint32_t frameLength = FrameLength(type, reader.Flag());
    // One check after the last read covers a configuration that ended in any of the fields.
    if (reader.Exhausted() || sampleRate == 0 || frameLength == 0) {
        return std::nullopt;
    }
    return AacTrackClock{sampleRate, frameLength};
}

bool IsNameableSampleRate(std::uint32_t rate)
{
    return rate != 0 && rate <= LargestExplicitRate;
}

bool HasChannelConfiguration(std::uint32_t channels)
{
    return (channels >= 1 && channels <= 6) || channels == 8;
}

std::optional<BuiltAudioSpecificConfig> BuildLcAudioSpecificConfig(std::uint32_t rate, std::uint32_t channels)
{
    // Also guards the writer, since a larger rate would lose its top bits in the 24-bit field.
    if (!IsNameableSampleRate(rate) || !HasChannelConfiguration(channels)) {
        return std::nullopt;
    }
    ConfigWriter writer;
    writer.Bits(static_cast<std::uint32_t>(AudioObjectType::LowComplexity), 5);
    // An index is preferred and gives two bytes: 48000 Hz mono becomes 11 88. A rate outside the
    // table, such as 50000 Hz, takes five.
    if (const std::optional<std::uint8_t> index = SamplingFrequencyIndexOf(rate)) {
        writer.Bits(*index, 4);
    } else {
        writer.Bits(ExplicitFrequencyIndex, 4);
        writer.Bits(rate, 24);
    }
    writer.Bits(channels == 8 ? 7 : channels, 4);
    writer.Bits(0, 3); // GASpecificConfig: 1024-sample frames, no core coder, no extension
    return writer.Built();
}

} // namespace orvelle

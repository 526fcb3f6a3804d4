// The ways an AAC encoder's output pin presents its stream: the subtype, the
// format block and its decoder configuration, and whether each frame keeps
// its ADTS header.
#pragma once

#include "platform/dshow_types.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::test {

enum class AudioBlock {
    None,
    // A WAVEFORMATEX with the configuration as its cbSize bytes...
    WaveFormat,
    // ...or with cbSize 0.
    WaveFormatWithoutConfiguration,
    // An HEAACWAVEINFO of the dialect's payload type, the configuration
    // after its 12 bytes or none.
    HeAacWaveInfo,
    HeAacWaveInfoWithoutConfiguration,
};

struct AudioDialect {
    const char* name;
    const GUID* subtype;
    AudioBlock block;
    WORD payloadType; // the HEAACWAVEINFO's: 0 raw, 1 ADTS
    // Each frame behind an ADTS header, as the encoder framed it.
    bool adtsInSamples;
    // The configuration signals SBR explicitly (object type 5) at twice the
    // stream's rate, which the block gives as its rate: a decoder outputs
    // the doubled rate, and the stream must still last as long.
    bool signalsSbr;
};

// Every dialect the muxer takes, raw and ADTS, with and without a
// configuration in the block, and with one that signals SBR.
std::span<const AudioDialect> AudioDialects();
// The dialect of that name; throws std::out_of_range for none.
const AudioDialect& AudioDialectNamed(const char* name);

// What the format block describes of an AAC LC stream.
struct AudioShape {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    // Object type, sampling frequency index and channels, as ADTS gives them.
    std::array<std::uint8_t, 2> audioSpecificConfig{};
};

// The configuration the dialect's block carries: the stream's own, or one
// that signals SBR over it.
std::vector<std::uint8_t> DialectConfiguration(const AudioDialect& dialect, const AudioShape& shape);

// The format block's bytes; empty for a dialect without one.
std::vector<std::uint8_t> AudioFormatBlock(const AudioDialect& dialect, const AudioShape& shape);

// One raw frame as the dialect delivers it.
std::vector<std::uint8_t> RepackFrame(const AudioDialect& dialect, const AudioShape& shape,
                                      std::span<const std::uint8_t> frame);

} // namespace orvelle::test

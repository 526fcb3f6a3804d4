// What the audio converter takes from a connection: how its samples carry
// the AAC frames, and the decoder configuration its format block gives.
#pragma once

#include "core/aac/audio_specific_config.h"
#include "core/format_blocks.h"
#include "core/stream_types.h"

#include <span>

namespace orvelle {

enum class AacFraming : std::uint8_t {
    // One raw frame a sample; one that still begins with its ADTS header
    // has it stripped.
    Raw,
    // ADTS frames, headers stripped.
    Adts,
};

struct AudioStreamFormat {
    AacFraming framing = AacFraming::Raw;
    // The AudioSpecificConfig that the format block gives, pointing into it.
    std::span<const BYTE> given;
    // Or, for raw frames without one, AAC LC built from its rate and channels.
    BuiltAudioSpecificConfig built;

    // Empty for ADTS without a configuration in the block: the first
    // header gives it.
    std::span<const BYTE> Configuration() const { return built.size != 0 ? built.View() : given; }
};

// Why an audio connection's type cannot make a correct track.
enum class AudioFormatProblem : std::uint8_t {
    None,
    // Raw frames without a WAVEFORMATEX: no rate for the track.
    NoWaveFormat,
    // A WAVEFORMATEX whose cbSize runs past the format block.
    ExtraBytesPastBlock,
    // MEDIASUBTYPE_MPEG_HEAAC without the 12 bytes of an HEAACWAVEINFO.
    NotHeAacWaveInfo,
    // An HEAACWAVEINFO payload type other than raw (0) and ADTS (1): ADIF,
    // LOAS/LATM.
    UnsupportedPayload,
    // No configuration, and a rate of 0 (or more than 24 bits) to build one.
    NoRate,
    // No configuration, and a channel count that no channel configuration has.
    UnmappedChannels,
    // A configuration that cannot be read, or not of AAC.
    UnreadableConfiguration,
};

struct AudioStreamReading {
    AudioFormatProblem problem = AudioFormatProblem::None;
    AudioStreamFormat format;
};

// The framing and configuration of a connection of `packing` (one of the AAC
// packings) with `block`. With cbSize 0 the configuration is built from the
// rate and channels; a WAVEFORMATEX tagged WAVE_FORMAT_MPEG_HEAAC is read as
// the HEAACWAVEINFO it is. MEDIASUBTYPE_MPEG_ADTS_AAC takes its
// configuration from the first header whatever the block says.
AudioStreamReading ReadAudioStreamFormat(StreamPacking packing, const FormatBlock& block);

} // namespace orvelle

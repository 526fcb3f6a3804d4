/*
 * Settles how a connection's AAC samples are framed and where their decoder configuration comes
 * from: bytes in the format block, its rate and channels, or, for ADTS, possibly nothing yet.
 * ReadAudioStreamFormat picks the route by packing, and the helpers hand one AudioStreamReading
 * along by value, either filling in their part or replacing it with a refusal that carries only
 * the problem. No state is kept between calls, but a given configuration stays a view into the
 * block's bytes, so those must outlive the reading.
 */
#include "core/audio_stream_format.h"

namespace orvelle {

namespace {

enum class HeAacPayload : WORD {
    Raw = 0,
    Adts = 1,
};

AudioStreamReading Refused(AudioFormatProblem problem)
{
    AudioStreamReading reading;
    reading.problem = problem;
    return reading;
}

// The configuration of a raw stream whose block gives none.
AudioStreamReading BuiltFrom(const AudioFormat& wave, AudioStreamReading reading)
{
    if (!IsNameableSampleRate(wave.samplesPerSecond)) {
        return Refused(AudioFormatProblem::NoRate);
    }
    if (!HasChannelConfiguration(wave.channels)) {
        return Refused(AudioFormatProblem::UnmappedChannels);
    }
    // The result is dereferenced unchecked, so the rate and channel checks above have to come
    // first.
    reading.format.built = *BuildLcAudioSpecificConfig(wave.samplesPerSecond, wave.channels);
    return reading;
}

// `given` as the configuration, if it is one that a track can be timed by.
AudioStreamReading Given(std::span<const BYTE> given, AudioStreamReading reading)
{
    if (!ReadAacTrackClock(given)) {
        return Refused(AudioFormatProblem::UnreadableConfiguration);
    }
    reading.format.given = given;
    return reading;
}

AudioStreamReading FromHeAacWaveInfo(const AudioFormat& wave)
{
    const std::optional<HeAacWaveInfo> info = ReadHeAacWaveInfo(wave);
    if (!info) {
        return Refused(AudioFormatProblem::NotHeAacWaveInfo);
    }
    AudioStreamReading reading;
    // Any WORD may be cast here: a payload type of 2, say, matches no case and reaches the refusal
    // after the switch.
    switch (static_cast<HeAacPayload>(info->payloadType)) {
    case HeAacPayload::Raw:
        reading.format.framing = AacFraming::Raw;
        return info->configuration.empty() ? BuiltFrom(wave, reading) : Given(info->configuration, reading);
    case HeAacPayload::Adts:
        reading.format.framing = AacFraming::Adts;
        return info->configuration.empty() ? reading : Given(info->configuration, reading);
    }
    return Refused(AudioFormatProblem::UnsupportedPayload);
}

} // namespace

AudioStreamReading ReadAudioStreamFormat(StreamPacking packing, const FormatBlock& block)
{
    const AudioFormat wave = ReadAudioFormat(block);
    if (wave.extraBytesPastBlock) {
        return Refused(AudioFormatProblem::ExtraBytesPastBlock);
    }
    switch (packing) {
    case StreamPacking::Adts: {
        AudioStreamReading reading;
        reading.format.framing = AacFraming::Adts;
        return reading;
    }
    case StreamPacking::HeAacPayload:
        return wave.present ? FromHeAacWaveInfo(wave) : Refused(AudioFormatProblem::NotHeAacWaveInfo);
    case StreamPacking::RawAac:
        if (!wave.present) {
            return Refused(AudioFormatProblem::NoWaveFormat);
        }
        // The tag alone does not decide: when the block does not read as an HEAACWAVEINFO, its
        // extra bytes are tried as the configuration itself.
        if (wave.formatTag == WAVE_FORMAT_MPEG_HEAAC && ReadHeAacWaveInfo(wave)) {
            return FromHeAacWaveInfo(wave);
        }
        return wave.extraBytes.empty() ? BuiltFrom(wave, {}) : Given(wave.extraBytes, {});
    case StreamPacking::AnnexB:
    case StreamPacking::LengthPrefixed:
        break;
    }
    return Refused(AudioFormatProblem::NoWaveFormat);
}

} // namespace orvelle

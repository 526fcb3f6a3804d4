/*
 * Builds the bytes that an AAC encoder's pin would present, for each entry of a fixed table of
 * dialects. A caller picks an entry by name or walks the table, then passes it with the stream's
 * shape to get a format block, and once per frame to get the sample. Stream facts come from the
 * two-byte AudioSpecificConfig in the shape, whose bit fields are unpacked here for both the SBR
 * configuration and the ADTS headers. The table is constant and nothing else is shared, so calls
 * may come in any order.
 */
#include "tests/dialects/audio_dialects.h"

#include "tests/core/adts_frames.h"
#include "tests/core/format_headers.h"
#include "tests/dialects/named.h"

namespace orvelle::test {
namespace {

// After the subtype and block come payloadType, adtsInSamples and signalsSbr. The payload type is
// read just for the two HEAACWAVEINFO blocks; in other rows its 0 has no effect.
const AudioDialect Dialects[] = {
    {"RawAacWithConfiguration", &MEDIASUBTYPE_RAW_AAC1, AudioBlock::WaveFormat, 0, false, false},
    {"RawAacWithoutConfiguration", &MEDIASUBTYPE_RAW_AAC1, AudioBlock::WaveFormatWithoutConfiguration, 0, false, false},
    {"RawAacInAnHeAacWaveInfo", &MEDIASUBTYPE_RAW_AAC1, AudioBlock::HeAacWaveInfo, 0, false, false},
    {"RawAacKeepingItsAdtsHeaders", &MEDIASUBTYPE_RAW_AAC1, AudioBlock::WaveFormat, 0, true, false},
    {"HeAacRaw", &MEDIASUBTYPE_MPEG_HEAAC, AudioBlock::HeAacWaveInfo, 0, false, false},
    {"HeAacRawWithoutConfiguration", &MEDIASUBTYPE_MPEG_HEAAC, AudioBlock::HeAacWaveInfoWithoutConfiguration, 0, false,
     false},
    {"HeAacAdts", &MEDIASUBTYPE_MPEG_HEAAC, AudioBlock::HeAacWaveInfoWithoutConfiguration, 1, true, false},
    {"AdtsAac", &MEDIASUBTYPE_MPEG_ADTS_AAC, AudioBlock::WaveFormatWithoutConfiguration, 0, true, false},
    {"AdtsAacWithoutFormatBlock", &MEDIASUBTYPE_MPEG_ADTS_AAC, AudioBlock::None, 0, true, false},
    {"RawAacSignallingSbr", &MEDIASUBTYPE_RAW_AAC1, AudioBlock::WaveFormat, 0, false, true},
    {"HeAacSignallingSbr", &MEDIASUBTYPE_MPEG_HEAAC, AudioBlock::HeAacWaveInfo, 0, false, true},
};

// Object type 5 (SBR) at the stream's rate index with its channels, the
// extension at twice the rate, then the core's object type 2 (LC) and a
// GASpecificConfig of zeros.
std::vector<std::uint8_t> SbrConfiguration(const AudioShape& shape)
{
    // The configuration packs 5 bits of object type, 4 of rate index and 4 of channels, so the
    // index straddles the two bytes. For 0x13 0x10 it is 3 << 1 | 0 = 6 (24000), with 2 channels.
    const std::uint32_t rateIndex = (shape.audioSpecificConfig[0] & 0x07) << 1 | shape.audioSpecificConfig[1] >> 7;
    const std::uint32_t channels = (shape.audioSpecificConfig[1] >> 3) & 0x0F;
    // Twice a rate stands three places up the table: 24000 (6) is 48000 (3).
    const std::uint32_t doubledIndex = rateIndex - 3;
    // The fields fill the word from the top in 5, 4, 4, 4 and 5 bits, leaving the low ten zero.
    // Index 6 in stereo gives 0x2B118800. The step of three doubles the rate for indices 3 to 11
    // only; below 3 the unsigned subtraction wraps and would spill over the fields above.
    const std::uint32_t bits = 5u << 27 | rateIndex << 23 | channels << 19 | doubledIndex << 15 | 2u << 10;
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

} // namespace

std::span<const AudioDialect> AudioDialects()
{
    return Dialects;
}

const AudioDialect& AudioDialectNamed(const char* name)
{
    // The entry type is spelled out because a span parameter cannot be deduced from an array. The
    // reference points into the static table, so it stays valid.
    return Named<AudioDialect>(Dialects, name, "audio dialect");
}

std::vector<std::uint8_t> DialectConfiguration(const AudioDialect& dialect, const AudioShape& shape)
{
    if (dialect.signalsSbr) {
        return SbrConfiguration(shape);
    }
    return {shape.audioSpecificConfig.begin(), shape.audioSpecificConfig.end()};
}

std::vector<std::uint8_t> AudioFormatBlock(const AudioDialect& dialect, const AudioShape& shape)
{
    // A decoder of an SBR stream outputs twice the core's rate, which is
    // what encoders give as the rate.
    const DWORD rate = dialect.signalsSbr ? 2 * shape.sampleRate : shape.sampleRate;
    const auto channels = static_cast<WORD>(shape.channels);
    const std::vector<std::uint8_t> configuration = DialectConfiguration(dialect, shape);
    // Used by the two plain WAVEFORMATEX cases; the HEAACWAVEINFO cases write their own tag.
    const WORD tag =
        IsEqualGUID(*dialect.subtype, MEDIASUBTYPE_MPEG_ADTS_AAC) ? WAVE_FORMAT_MPEG_ADTS_AAC : WAVE_FORMAT_RAW_AAC1;
    switch (dialect.block) {
    case AudioBlock::WaveFormat:
        return WaveFormatBytes(tag, rate, channels, configuration);
    case AudioBlock::WaveFormatWithoutConfiguration:
        return WaveFormatBytes(tag, rate, channels, {});
    case AudioBlock::HeAacWaveInfo:
        // An HEAACWAVEINFO starts with a WAVEFORMATEX, so the same writer serves, with the
        // remaining fields and the configuration as its extra bytes.
        return WaveFormatBytes(WAVE_FORMAT_MPEG_HEAAC, rate, channels,
                               HeAacExtraBytes(dialect.payloadType, configuration));
    case AudioBlock::HeAacWaveInfoWithoutConfiguration:
        return WaveFormatBytes(WAVE_FORMAT_MPEG_HEAAC, rate, channels, HeAacExtraBytes(dialect.payloadType, {}));
    case AudioBlock::None:
        break;
    }
    return {};
}

std::vector<std::uint8_t> RepackFrame(const AudioDialect& dialect, const AudioShape& shape,
                                      std::span<const std::uint8_t> frame)
{
    if (!dialect.adtsInSamples) {
        return {frame.begin(), frame.end()};
    }
    const std::array<std::uint8_t, 2>& config = shape.audioSpecificConfig;
    // Read from the stream's own configuration, not the dialect's, so the header names the core:
    // 0x11 0x90 gives object type 2, rate index 3 and 2 channels.
    const AdtsStream stream{.objectType = static_cast<std::uint8_t>(config[0] >> 3),
                            .rateIndex = static_cast<std::uint8_t>((config[0] & 0x07) << 1 | config[1] >> 7),
                            .channels = static_cast<std::uint8_t>((config[1] >> 3) & 0x0F)};
    return WithAdtsHeader(frame, stream);
}

} // namespace orvelle::test

// What the converters take from a connection's type: the packing of video
// samples with their sequence header, the framing and configuration of AAC,
// and the problems that keep a type from making a correct track.
#include "core/audio_stream_format.h"
#include "core/video_stream_format.h"

#include "tests/core/core_fixtures.h"
#include "tests/core/format_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvelle::test {
namespace {

// In Annex B form, but also used in a row with length-prefixed samples: the form of the header
// need not match that of the samples.
const Bytes SequenceHeader = AnnexB({SpsUnit(), PpsUnit()});

// Only the flags and the sequence header vary between rows; the picture size and the frame time of
// 400000 units, 40 ms, are the same throughout.
FormatFixture Mpeg2Video(DWORD flags, const Bytes& sequenceHeader = {})
{
    return {FORMAT_MPEG2Video, Mpeg2VideoInfoBytes(640, 360, 400000, flags, sequenceHeader)};
}

// Overwrites only the count of sequence header bytes; the block keeps its real size, so a claim of
// 1000 reaches past its end. The fixture has to hold an MPEG2VIDEOINFO at least up to that field,
// as the copy checks no bounds. memcpy is used because a byte buffer holds no DWORD object to
// assign to.
FormatFixture WithSequenceBytesClaimed(FormatFixture fixture, DWORD claimed)
{
    std::memcpy(fixture.bytes.data() + offsetof(MPEG2VIDEOINFO, cbSequenceHeader), &claimed, sizeof(claimed));
    return fixture;
}

// In rows that expect a problem, packed and sequenceHeaderBytes are fillers and are not compared.
struct VideoCase {
    std::string name;
    StreamPacking packing;
    FormatFixture format;
    VideoFormatProblem problem;
    NalPacking packed;
    std::size_t sequenceHeaderBytes;
};

class VideoStreamFormats : public testing::TestWithParam<VideoCase> {};

// The block is parsed once, and both the check and the reading work from that result. The reading
// is made even for a type with a problem, but its format is compared only when there is none.
TEST_P(VideoStreamFormats, GiveThePackingAndTheSequenceHeaderOrTheProblem)
{
    const VideoCase& c = GetParam();
    const VideoFormat format = ReadVideoFormat(c.format.Block());
    EXPECT_EQ(CheckVideoStreamFormat(c.packing, format), c.problem);
    const VideoStreamReading reading = ReadVideoStreamFormat(c.packing, format);
    if (c.problem == VideoFormatProblem::None) {
        EXPECT_EQ(reading.format.packing, c.packed);
        // Compares the size alone; a header is expected to come through whole, start codes
        // included.
        EXPECT_EQ(reading.format.sequenceHeader.size(), c.sequenceHeaderBytes);
    }
}

// A value-initialized NalPacking stands for Annex B, so the filler {} in the problem rows equals
// it as well.
constexpr NalPacking AnnexBPacking{};
// The packing expected for samples whose units follow a length of this many bytes. It does not
// check the size, so a wrong one in a row shows up as a failed comparison.
constexpr NalPacking Lengths(std::uint8_t size)
{
    return {NalFraming::LengthPrefixed, size};
}

// For length-prefixed samples the flags give the length size: 1, 2 and 4 are taken as they are, 0
// falls back to 4, and 3 and 8 are problems. The same 3 does no harm under Annex B. In the
// unreadable header, 0x00 0x09 is a length of nine with one byte behind it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, VideoStreamFormats,
    testing::Values(
        VideoCase{"AnnexBWithoutBlock", StreamPacking::AnnexB, FormatFixture{}, VideoFormatProblem::None, AnnexBPacking,
                  0},
        VideoCase{"AnnexBWithSequenceHeader", StreamPacking::AnnexB, Mpeg2Video(0, SequenceHeader),
                  VideoFormatProblem::None, AnnexBPacking, SequenceHeader.size()},
        // dwFlags of an Annex B stream are MPEG-2's own, not a length size.
        VideoCase{"AnnexBIgnoresTheFlags", StreamPacking::AnnexB, Mpeg2Video(3), VideoFormatProblem::None,
                  AnnexBPacking, 0},
        VideoCase{"LengthsWithoutBlockAreFourBytes", StreamPacking::LengthPrefixed, FormatFixture{},
                  VideoFormatProblem::None, Lengths(4), 0},
        VideoCase{"LengthsInAVideoInfoAreFourBytes", StreamPacking::LengthPrefixed, VideoInfoFormat(640, 360),
                  VideoFormatProblem::None, Lengths(4), 0},
        VideoCase{"FlagsOfZeroSayNothing", StreamPacking::LengthPrefixed, Mpeg2Video(0), VideoFormatProblem::None,
                  Lengths(4), 0},
        VideoCase{"OneByteLengths", StreamPacking::LengthPrefixed, Mpeg2Video(1), VideoFormatProblem::None, Lengths(1),
                  0},
        VideoCase{"TwoByteLengths", StreamPacking::LengthPrefixed, Mpeg2Video(2, SequenceHeader),
                  VideoFormatProblem::None, Lengths(2), SequenceHeader.size()},
        VideoCase{"FourByteLengths", StreamPacking::LengthPrefixed, Mpeg2Video(4), VideoFormatProblem::None, Lengths(4),
                  0},
        VideoCase{
            "ThreeByteLengths", StreamPacking::LengthPrefixed, Mpeg2Video(3), VideoFormatProblem::NalLengthSize, {}, 0},
        VideoCase{
            "EightByteLengths", StreamPacking::LengthPrefixed, Mpeg2Video(8), VideoFormatProblem::NalLengthSize, {}, 0},
        VideoCase{"SequenceHeaderPastTheBlock",
                  StreamPacking::AnnexB,
                  WithSequenceBytesClaimed(Mpeg2Video(0, SequenceHeader), 1000),
                  VideoFormatProblem::SequenceHeaderPastBlock,
                  {},
                  0},
        VideoCase{"UnreadableSequenceHeader",
                  StreamPacking::LengthPrefixed,
                  Mpeg2Video(4, {0x00, 0x09, 0x67}),
                  VideoFormatProblem::UnreadableSequenceHeader,
                  {},
                  0}),
    [](const testing::TestParamInfo<VideoCase>& info) { return info.param.name; });

// For raw AAC the extra bytes are the decoder configuration. Left empty, they make the reader
// build one from rate and channels, so these two matter most in rows without extra bytes.
FormatFixture Wave(WORD tag, DWORD rate, WORD channels, const Bytes& extra = {})
{
    return {FORMAT_WaveFormatEx, WaveFormatBytes(tag, rate, channels, extra)};
}

// The HE-AAC block puts twelve bytes of its own, the payload type among them, between the wave
// format and the configuration. Payload 0 is raw AAC and 1 is ADTS; 2 and 3, ADIF and LOAS, are
// expected to be refused.
FormatFixture HeAac(WORD payload, const Bytes& configuration = {}, DWORD rate = 48000, WORD channels = 2)
{
    return Wave(WAVE_FORMAT_MPEG_HEAAC, rate, channels, HeAacExtraBytes(payload, configuration));
}

// Cuts the last byte but leaves the size field alone, so the block claims one byte more than it
// has: with Lc48000, two extra bytes are claimed and one is there. The fixture must not be empty,
// as pop_back on an empty vector is undefined.
FormatFixture ClaimingMore(FormatFixture fixture)
{
    fixture.bytes.pop_back();
    return fixture;
}

// Framing and configuration count only in rows without a problem; elsewhere they are fillers.
struct AudioCase {
    std::string name;
    StreamPacking packing;
    FormatFixture format;
    AudioFormatProblem problem;
    AacFraming framing;
    Bytes configuration; // empty: from the first ADTS header
};

class AudioStreamFormats : public testing::TestWithParam<AudioCase> {};

// Unlike the video side, a single call gives both the problem and the format. The problem is
// compared first, in every row, and the format only if none was expected.
TEST_P(AudioStreamFormats, GiveTheFramingAndConfigurationOrTheProblem)
{
    const AudioCase& c = GetParam();
    const AudioStreamReading reading = ReadAudioStreamFormat(c.packing, c.format.Block());
    EXPECT_EQ(reading.problem, c.problem);
    if (c.problem == AudioFormatProblem::None) {
        EXPECT_EQ(reading.format.framing, c.framing);
        const std::span<const BYTE> configuration = reading.format.Configuration();
        // std::span has no equality operator, so the configuration is copied into Bytes, which can
        // be compared and is printed on a failure.
        EXPECT_EQ(Bytes(configuration.begin(), configuration.end()), c.configuration);
    }
}

// A configuration found in a block is expected back byte for byte, so these two serve both as
// input and as expected result.
const Bytes Lc48000 = {0x11, 0x90};
const Bytes Sbr24000 = {0x2B, 0x11, 0x88, 0x00};

// A missing block is a problem for raw and HE-AAC payloads but not for ADTS, whose headers carry
// the configuration. An ADTS type ignores even a configuration in its block and expects an empty
// one, while an HE-AAC type with ADTS payload keeps the one it was given. ADTS still does not
// excuse a block that claims more bytes than it has. The built configurations show the block's
// values at work: 44100 stereo gives 0x12 0x10, and 32000 mono gives 0x12 0x88 from either kind of
// block.
INSTANTIATE_TEST_SUITE_P(
    Blocks, AudioStreamFormats,
    testing::Values(
        AudioCase{"RawWithConfiguration", StreamPacking::RawAac, Wave(WAVE_FORMAT_RAW_AAC1, 48000, 2, Sbr24000),
                  AudioFormatProblem::None, AacFraming::Raw, Sbr24000},
        AudioCase{"RawBuiltAt44100Stereo",
                  StreamPacking::RawAac,
                  Wave(WAVE_FORMAT_RAW_AAC1, 44100, 2),
                  AudioFormatProblem::None,
                  AacFraming::Raw,
                  {0x12, 0x10}},
        AudioCase{"RawBuiltAt32000Mono",
                  StreamPacking::RawAac,
                  Wave(WAVE_FORMAT_RAW_AAC1, 32000, 1),
                  AudioFormatProblem::None,
                  AacFraming::Raw,
                  {0x12, 0x88}},
        AudioCase{"RawWithoutBlock",
                  StreamPacking::RawAac,
                  FormatFixture{},
                  AudioFormatProblem::NoWaveFormat,
                  AacFraming::Raw,
                  {}},
        AudioCase{"RawUnderAVideoBlock",
                  StreamPacking::RawAac,
                  VideoInfoFormat(640, 360),
                  AudioFormatProblem::NoWaveFormat,
                  AacFraming::Raw,
                  {}},
        AudioCase{"RawOfNoRate",
                  StreamPacking::RawAac,
                  Wave(WAVE_FORMAT_RAW_AAC1, 0, 2),
                  AudioFormatProblem::NoRate,
                  AacFraming::Raw,
                  {}},
        AudioCase{"RawOfSevenChannels",
                  StreamPacking::RawAac,
                  Wave(WAVE_FORMAT_RAW_AAC1, 48000, 7),
                  AudioFormatProblem::UnmappedChannels,
                  AacFraming::Raw,
                  {}},
        AudioCase{"RawClaimingMoreThanTheBlock",
                  StreamPacking::RawAac,
                  ClaimingMore(Wave(WAVE_FORMAT_RAW_AAC1, 48000, 2, Lc48000)),
                  AudioFormatProblem::ExtraBytesPastBlock,
                  AacFraming::Raw,
                  {}},
        AudioCase{"RawWithAConfigurationOfNoAac",
                  StreamPacking::RawAac,
                  Wave(WAVE_FORMAT_RAW_AAC1, 48000, 2, {0x41}),
                  AudioFormatProblem::UnreadableConfiguration,
                  AacFraming::Raw,
                  {}},
        // Its 12 bytes of its own are no configuration, though it is labelled raw.
        AudioCase{"RawInAnHeAacWaveInfo", StreamPacking::RawAac, HeAac(0, Lc48000), AudioFormatProblem::None,
                  AacFraming::Raw, Lc48000},
        AudioCase{"HeAacRaw", StreamPacking::HeAacPayload, HeAac(0, Sbr24000), AudioFormatProblem::None,
                  AacFraming::Raw, Sbr24000},
        AudioCase{"HeAacRawBuiltFromTheBlock",
                  StreamPacking::HeAacPayload,
                  HeAac(0, {}, 32000, 1),
                  AudioFormatProblem::None,
                  AacFraming::Raw,
                  {0x12, 0x88}},
        AudioCase{"HeAacAdts", StreamPacking::HeAacPayload, HeAac(1), AudioFormatProblem::None, AacFraming::Adts, {}},
        AudioCase{"HeAacAdtsWithConfiguration", StreamPacking::HeAacPayload, HeAac(1, Sbr24000),
                  AudioFormatProblem::None, AacFraming::Adts, Sbr24000},
        AudioCase{"HeAacAdif",
                  StreamPacking::HeAacPayload,
                  HeAac(2),
                  AudioFormatProblem::UnsupportedPayload,
                  AacFraming::Raw,
                  {}},
        AudioCase{"HeAacLoas",
                  StreamPacking::HeAacPayload,
                  HeAac(3),
                  AudioFormatProblem::UnsupportedPayload,
                  AacFraming::Raw,
                  {}},
        AudioCase{"HeAacWithoutItsTwelveBytes",
                  StreamPacking::HeAacPayload,
                  Wave(WAVE_FORMAT_MPEG_HEAAC, 48000, 2, Lc48000),
                  AudioFormatProblem::NotHeAacWaveInfo,
                  AacFraming::Raw,
                  {}},
        AudioCase{"HeAacWithoutBlock",
                  StreamPacking::HeAacPayload,
                  FormatFixture{},
                  AudioFormatProblem::NotHeAacWaveInfo,
                  AacFraming::Raw,
                  {}},
        AudioCase{
            "AdtsWithoutBlock", StreamPacking::Adts, FormatFixture{}, AudioFormatProblem::None, AacFraming::Adts, {}},
        AudioCase{"AdtsTakesTheHeadersWhateverTheBlock",
                  StreamPacking::Adts,
                  Wave(WAVE_FORMAT_MPEG_ADTS_AAC, 48000, 2, Sbr24000),
                  AudioFormatProblem::None,
                  AacFraming::Adts,
                  {}},
        AudioCase{"AdtsClaimingMoreThanTheBlock",
                  StreamPacking::Adts,
                  ClaimingMore(Wave(WAVE_FORMAT_MPEG_ADTS_AAC, 48000, 2, Lc48000)),
                  AudioFormatProblem::ExtraBytesPastBlock,
                  AacFraming::Adts,
                  {}}),
    [](const testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

} // namespace
} // namespace orvelle::test

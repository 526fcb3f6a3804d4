/*
 * Follows AAC samples through the intake into the queue. The first usable sample queues the
 * decoder configuration as an entry of its own, and each frame after it becomes one entry without
 * its ADTS header. The configuration comes from the format block's extra bytes, from its rate and
 * channels, or from the first ADTS header, depending on subtype and format. TakeQueued empties the
 * queue, so a test that calls it between samples sees just what the next sample added.
 */
#include "core/aac_stream_path.h"

#include "tests/core/adts_frames.h"
#include "tests/core/core_fixtures.h"
#include "tests/core/format_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvelle::EntryKind;
using orvelle::test::AdtsStream;
using orvelle::test::Bytes;
using orvelle::test::Concat;
using orvelle::test::CoreRig;
using orvelle::test::FormatFixture;
using orvelle::test::TakenEntry;
using orvelle::test::WaveFormat;
using orvelle::test::WithAdtsHeader;

// One AAC frame in 100 ns units, cut to a whole number: 10240000000 / 48000 gives 213333.
constexpr REFERENCE_TIME FrameAt48000 = 1024 * 10000000LL / 48000;
const Bytes FirstFrame = {0x21, 0x00, 0x49, 0x90, 0x02, 0x19};
const Bytes SecondFrame = {0x21, 0x10, 0x05, 0x40};
// Rate index 4 is 44100, so a header made from this contradicts the 48000 configuration {0x11,
// 0x90} that the default headers give.
constexpr AdtsStream At44100{.objectType = 2, .rateIndex = 4, .channels = 2};

// An empty configuration leaves the payload type without an AudioSpecificConfig after it, and the
// stream is then configured from its ADTS headers. The rate of 48000 in the wave format need not
// be the core's rate.
FormatFixture HeAacWaveInfo(WORD payload, const Bytes& configuration)
{
    return {FORMAT_WaveFormatEx,
            orvelle::test::WaveFormatBytes(WAVE_FORMAT_MPEG_HEAAC, 48000, 2,
                                           orvelle::test::HeAacExtraBytes(payload, configuration))};
}

// Keeps order and bytes only; tests that care about times, durations or sync flags look at the
// entries themselves.
std::vector<Bytes> BytesOf(const std::vector<TakenEntry>& entries)
{
    std::vector<Bytes> bytes;
    for (const TakenEntry& entry : entries) {
        bytes.push_back(entry.bytes);
    }
    return bytes;
}

struct ConfigurationCase {
    std::string name;
    FormatFixture format;
    Bytes configuration;
};

class AudioConfigurations : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(AudioConfigurations, FirstSampleQueuesTheConfigurationThenTheFrame)
{
    CoreRig rig;
    rig.audioFormat = GetParam().format;
    const Bytes frame = {0x21, 0x00, 0x49, 0x90};
    ASSERT_EQ(rig.Audio(frame), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);

    EXPECT_EQ(queued[0].kind, EntryKind::Audio);
    EXPECT_EQ(queued[0].bytes, GetParam().configuration);
    // The configuration takes no time in the track; only the frame after it advances the clock.
    EXPECT_EQ(queued[0].duration, 0u);
    EXPECT_TRUE(queued[0].sync);

    EXPECT_EQ(queued[1].kind, EntryKind::Audio);
    EXPECT_EQ(queued[1].bytes, frame);
    // Durations count samples at the track's own rate, so a frame is 1024 whether the format says
    // 22050, 44100 or 48000.
    EXPECT_EQ(queued[1].duration, 1024u);
    EXPECT_TRUE(queued[1].sync);
}

// Extra bytes are taken as they stand, including the SBR signalling that follows the core's two
// bytes in the last case. Without them a two-byte configuration is built from the rate and
// channels.
INSTANTIATE_TEST_SUITE_P(ExtraBytes, AudioConfigurations,
                         testing::Values(
                             ConfigurationCase{
                                 "TwoExtraBytesAreTheConfiguration", WaveFormat(48000, {0x11, 0x90}), {0x11, 0x90}},
                             ConfigurationCase{"NoExtraBytesAreBuiltFromTheRate", WaveFormat(48000, {}), {0x11, 0x90}},
                             ConfigurationCase{"NoExtraBytesAt44100", WaveFormat(44100, {}), {0x12, 0x10}},
                             ConfigurationCase{"LongerConfigurationsAreKeptWhole",
                                               WaveFormat(22050, {0x13, 0x88, 0x56, 0xE5, 0xA5}),
                                               {0x13, 0x88, 0x56, 0xE5, 0xA5}}),
                         [](const testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

TEST(AacStreamPath, LaterFramesQueueOneEntryEachAndAreCopiedUnchanged)
{
    CoreRig rig;
    ASSERT_EQ(rig.Audio({0x01}), S_OK);
    // Discards the configuration and the first frame, so each later sample is seen to add exactly
    // one entry.
    rig.TakeQueued();
    // The lone 0xFF begins like an ADTS sync word and the last frame holds the start code 0, 0, 1
    // of the video path; neither may change the bytes of raw audio.
    const std::vector<Bytes> frames = {{0x00}, Bytes(1, 0xFF), Bytes(6144, 0x5A), {0, 0, 1, 0x65, 0}};
    for (const Bytes& frame : frames) {
        ASSERT_EQ(rig.Audio(frame), S_OK);
        const std::vector<TakenEntry> queued = rig.TakeQueued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].bytes, frame);
        EXPECT_EQ(queued[0].duration, 1024u);
    }
}

TEST(AacStreamPath, EmptyFirstSampleCapturesTheConfigurationOnly)
{
    CoreRig rig;
    const BYTE none = 0;
    // A valid pointer with a length of zero. Unlike a null buffer, such a sample still captures
    // the configuration from the format.
    orvelle::IntakeSample empty{&none, 0, S_OK, 0, 0};
    ASSERT_EQ(rig.intake.TakeSample({MEDIASUBTYPE_RAW_AAC1, rig.audioFormat.Block()}, empty), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].bytes, (Bytes{0x11, 0x90}));
    EXPECT_TRUE(rig.intake.Audio().ConfigurationCaptured());
}

TEST(AacStreamPath, WithoutAUsableFormatNothingIsQueued)
{
    CoreRig rig;
    rig.audioFormat = FormatFixture{};
    // Samples are accepted with S_OK but dropped, because a frame queued before its configuration
    // could not be decoded.
    ASSERT_EQ(rig.Audio({0x21, 0x10}), S_OK);
    ASSERT_EQ(rig.Audio({0x21, 0x11}), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_FALSE(rig.intake.Audio().ConfigurationCaptured());

    rig.audioFormat = WaveFormat(44100, {0x12, 0x10});
    rig.audioFormat.bytes.pop_back(); // cbSize now reaches past the block
    ASSERT_EQ(rig.Audio({0x21, 0x12}), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
}

TEST(AacStreamPath, NullBufferReturnsTheTimeResultAndQueuesNothing)
{
    CoreRig rig;
    // The null pointer decides, whatever the length of 4 says: the sample's time result goes back
    // to the caller unchanged, and the format is not used for a configuration.
    orvelle::IntakeSample nullBuffer{nullptr, 4, VFW_S_NO_STOP_TIME, 0, 0};
    EXPECT_EQ(rig.intake.TakeSample({MEDIASUBTYPE_RAW_AAC1, rig.audioFormat.Block()}, nullBuffer), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_FALSE(rig.intake.Audio().ConfigurationCaptured());
}

TEST(AacStreamPath, ConfigurationIsCapturedAgainAfterAReset)
{
    CoreRig rig;
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    rig.TakeQueued();
    // Forgets the captured configuration, so the next sample queues it again ahead of its frame
    // even though the format has not changed.
    rig.intake.Reset();
    ASSERT_EQ(rig.Audio({0x22}), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].bytes, (Bytes{0x11, 0x90}));
    EXPECT_EQ(queued[1].bytes, (Bytes{0x22}));
}

TEST(AacStreamPath, AdtsFramesLoseTheirHeadersAndTheFirstGivesTheConfiguration)
{
    CoreRig rig;
    rig.audioSubtype = MEDIASUBTYPE_MPEG_ADTS_AAC;
    // The ADTS headers carry rate and channels, so this path works with no format block at all.
    rig.audioFormat = FormatFixture{};
    // Two frames in one sample, the second with a CRC.
    ASSERT_EQ(rig.Audio(Concat({WithAdtsHeader(FirstFrame), WithAdtsHeader(SecondFrame, {}, true)}), 5000), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    EXPECT_EQ(BytesOf(queued), (std::vector<Bytes>{{0x11, 0x90}, FirstFrame, SecondFrame}));
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[1].start, 5000);
    // Only the first frame has the sample's own start time; the next is placed one frame length
    // later, at 5000 + 213333 = 218333.
    EXPECT_EQ(queued[2].start, 5000 + FrameAt48000);
    EXPECT_EQ(queued[2].duration, 1024u);
}

TEST(AacStreamPath, AdtsSamplesKeepOnlyTheirWholeFrames)
{
    CoreRig rig;
    rig.audioSubtype = MEDIASUBTYPE_MPEG_ADTS_AAC;
    rig.audioFormat = FormatFixture{};
    // Nothing that frames a frame: no configuration either.
    ASSERT_EQ(rig.Audio({0x21, 0x00, 0x49, 0x90, 0x02, 0x19, 0x00, 0x00}), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    Bytes cut = WithAdtsHeader(SecondFrame);
    // The header still announces 7 + 4 = 11 bytes and 10 are left, so this frame is dropped while
    // the whole one before it is queued.
    cut.pop_back();
    ASSERT_EQ(rig.Audio(Concat({WithAdtsHeader(FirstFrame), cut})), S_OK);
    EXPECT_EQ(BytesOf(rig.TakeQueued()), (std::vector<Bytes>{{0x11, 0x90}, FirstFrame}));
}

TEST(AacStreamPath, AnHeAacConfigurationOutranksTheHeaders)
{
    CoreRig rig;
    rig.audioSubtype = MEDIASUBTYPE_MPEG_HEAAC;
    rig.audioFormat = HeAacWaveInfo(1, {0x2B, 0x11, 0x88, 0x00});
    // Index 6 is 24000. Taken from this header, the configuration would be the two bytes 0x13
    // 0x10, so the four bytes expected below can only come from the format.
    ASSERT_EQ(rig.Audio(WithAdtsHeader(FirstFrame, {.objectType = 2, .rateIndex = 6, .channels = 2})), S_OK);
    EXPECT_EQ(BytesOf(rig.TakeQueued()), (std::vector<Bytes>{{0x2B, 0x11, 0x88, 0x00}, FirstFrame}));
    // The time scale is the rate of the AAC core, not the doubled SBR rate of 48000 that the wave
    // format names.
    EXPECT_EQ(rig.intake.PublishedAudioFormat().timeScale, 24000u);
}

// In a raw stream the bytes of a frame could look like an ADTS header by chance. The header is
// removed only if the length it states is the sample's length: 13 of 13 bytes for the first two
// samples, but 13 of 14 for the last, which is kept whole.
TEST(AacStreamPath, ARawSampleLosesAnAdtsHeaderOfItsOwnLengthOnly)
{
    CoreRig rig;
    const Bytes framed = WithAdtsHeader(FirstFrame);
    Bytes longer = framed;
    longer.push_back(0x07); // the header's length is no longer the sample's
    ASSERT_EQ(rig.Audio(framed), S_OK);
    ASSERT_EQ(rig.Audio(WithAdtsHeader(SecondFrame, {}, true)), S_OK);
    ASSERT_EQ(rig.Audio(longer), S_OK);
    EXPECT_EQ(BytesOf(rig.TakeQueued()), (std::vector<Bytes>{{0x11, 0x90}, FirstFrame, SecondFrame, longer}));
}

struct ChangeCase {
    std::string name;
    GUID subtype;
    FormatFixture format;
};

class ConfigurationChanges : public testing::TestWithParam<ChangeCase> {};

// A queued stream has one configuration, so a header that contradicts it ends the stream with an
// error instead of queuing a frame the decoder would misread.
TEST_P(ConfigurationChanges, InAHeaderStopTheStreamAfterTheFramesBeforeIt)
{
    CoreRig rig;
    rig.audioSubtype = GetParam().subtype;
    rig.audioFormat = GetParam().format;
    ASSERT_EQ(rig.Audio(WithAdtsHeader(FirstFrame)), S_OK);
    // Frames of the first configuration, if more than one fits, then one of another.
    const bool adts = GetParam().subtype != MEDIASUBTYPE_RAW_AAC1;
    // An ADTS sample can hold several frames, so here a good one precedes the change; a raw sample
    // holds just one.
    const Bytes changing = adts ? Concat({WithAdtsHeader(SecondFrame), WithAdtsHeader(FirstFrame, At44100)})
                                : WithAdtsHeader(FirstFrame, At44100);
    EXPECT_EQ(rig.Audio(changing), VFW_E_INVALIDMEDIATYPE);
    std::vector<Bytes> expected = {{0x11, 0x90}, FirstFrame};
    // The good frame stays in the queue although the call that delivered it returned an error.
    if (adts) {
        expected.push_back(SecondFrame);
    }
    EXPECT_EQ(BytesOf(rig.TakeQueued()), expected);
}

// All three start from {0x11, 0x90}: the raw stream takes it from its format, the other two from
// the first header, as their formats hold no configuration.
INSTANTIATE_TEST_SUITE_P(Framings, ConfigurationChanges,
                         testing::Values(ChangeCase{"Raw", MEDIASUBTYPE_RAW_AAC1, WaveFormat(48000, {0x11, 0x90})},
                                         ChangeCase{"Adts", MEDIASUBTYPE_MPEG_ADTS_AAC, FormatFixture{}},
                                         ChangeCase{"HeAacAdts", MEDIASUBTYPE_MPEG_HEAAC, HeAacWaveInfo(1, {})}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

} // namespace

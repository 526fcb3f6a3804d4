#include "core/aac_stream_path.h"

#include "tests/core/core_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvelle::EntryKind;
using orvelle::test::Bytes;
using orvelle::test::CoreRig;
using orvelle::test::FormatFixture;
using orvelle::test::TakenEntry;
using orvelle::test::WaveFormat;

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
    EXPECT_EQ(queued[0].duration, 0u);
    EXPECT_TRUE(queued[0].sync);

    EXPECT_EQ(queued[1].kind, EntryKind::Audio);
    EXPECT_EQ(queued[1].bytes, frame);
    EXPECT_EQ(queued[1].duration, 1024u);
    EXPECT_TRUE(queued[1].sync);
}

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
    rig.TakeQueued();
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
    rig.intake.Reset();
    ASSERT_EQ(rig.Audio({0x22}), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].bytes, (Bytes{0x11, 0x90}));
    EXPECT_EQ(queued[1].bytes, (Bytes{0x22}));
}

} // namespace

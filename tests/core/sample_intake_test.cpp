/*
 * Passes video and audio samples through a rig into the intake and checks what it queues, which
 * track formats it publishes for the writer and when it reports a stream that made no track. A
 * test first sets the rig's format fixture or subtype, since the formats are taken over along with
 * a sample. Results show in three places: the return code, the queue and the published copies.
 * S_OK alone does not mean that something was queued, while S_FALSE marks a sample dropped because
 * queueing is stopped. Reset begins a new file: it forgets what was received but keeps the
 * published audio clock.
 */
#include "core/sample_intake.h"

#include "tests/core/core_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvelle::IntakeSample;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::CoreRig;
using orvelle::test::FormatFixture;
using orvelle::test::IdrUnit;
using orvelle::test::PpsUnit;
using orvelle::test::SpsUnit;
using orvelle::test::VideoInfo2Format;
using orvelle::test::VideoInfoFormat;
using orvelle::test::WaveFormat;

// Stands for MEDIASUBTYPE_MPEG2_VIDEO or any other type a pin should not see.
constexpr GUID OtherSubtype = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The sample has both parameter sets and an IDR unit, and the format block is the rig's usual one,
// so the subtype alone causes the refusal.
TEST(SampleIntake, OtherSubtypesAreRefusedAndPublishNothing)
{
    CoreRig rig;
    const Bytes bytes = AnnexB({SpsUnit(), PpsUnit(), IdrUnit()});
    IntakeSample sample{bytes.data(), static_cast<LONG>(bytes.size()), S_OK, 0, 1000};
    EXPECT_EQ(rig.intake.TakeSample({OtherSubtype, rig.videoFormat.Block()}, sample), E_NOTIMPL);
    EXPECT_EQ(rig.QueuedCount(), 0u);
    EXPECT_FALSE(rig.intake.PublishedVideoFormat().present);
    EXPECT_FALSE(rig.intake.PublishedAudioFormat().present);
}

// The expected sizes are unsigned while the block's are signed: a height of -720 is published as
// 720, and a width of -1920 as 1920.
struct PublishedVideoCase {
    std::string name;
    FormatFixture format;
    bool present;
    std::uint16_t width;
    std::uint16_t height;
};

class PublishedVideoFormats : public testing::TestWithParam<PublishedVideoCase> {};

// The size comes from the format block, not from the bitstream: the sample is a lone IDR unit
// without an SPS. In the row without a block that sample is still accepted, and the published
// format stays absent at 0 by 0.
TEST_P(PublishedVideoFormats, AreCopiedForTheWriterAtIntake)
{
    CoreRig rig;
    rig.videoFormat = GetParam().format;
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit()}), 1000), S_OK);
    // The writer reads the copy; the pin's block may be gone by then.
    rig.videoFormat.bytes.assign(rig.videoFormat.bytes.size(), 0xEE);
    // Assigning as many bytes as before keeps the vector's storage, so a pointer kept into the
    // block would now read 0xEE and give a wrong size.
    const orvelle::VideoTrackFormat published = rig.intake.PublishedVideoFormat();
    EXPECT_EQ(published.present, GetParam().present);
    EXPECT_EQ(published.width, GetParam().width);
    EXPECT_EQ(published.height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, PublishedVideoFormats,
    testing::Values(PublishedVideoCase{"BottomUp", VideoInfoFormat(1280, 720), true, 1280, 720},
                    PublishedVideoCase{"TopDownHasTheSameHeight", VideoInfoFormat(1280, -720), true, 1280, 720},
                    PublishedVideoCase{"VideoInfo2", VideoInfo2Format(-1920, 1080), true, 1920, 1080},
                    PublishedVideoCase{"Absent", FormatFixture{}, false, 0, 0}),
    [](const testing::TestParamInfo<PublishedVideoCase>& info) { return info.param.name; });

// frameDuration counts in units of timeScale: 1024 at 48000 is a frame of about 21.3 ms.
struct PublishedClockCase {
    std::string name;
    FormatFixture format;
    std::uint32_t timeScale;
    std::uint16_t frameDuration;
};

class PublishedAudioClocks : public testing::TestWithParam<PublishedClockCase> {};

// One audio sample has to be taken first, as it is what makes the intake publish the format. Where
// the block has no configuration, the clock follows the one built from it, so 22050 stays 22050.
TEST_P(PublishedAudioClocks, FollowTheConfigurationNotTheFormatBlocksRate)
{
    CoreRig rig;
    rig.audioFormat = GetParam().format;
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    rig.TakeQueued();
    const orvelle::AudioTrackFormat published = rig.intake.PublishedAudioFormat();
    EXPECT_TRUE(published.present);
    EXPECT_EQ(published.timeScale, GetParam().timeScale);
    EXPECT_EQ(published.frameDuration, GetParam().frameDuration);
    rig.intake.Reset();
    EXPECT_EQ(rig.intake.PublishedAudioFormat().timeScale, GetParam().timeScale) << "a reset keeps the clock";
}

// The block's rate is the decoder's output rate, which SBR doubles; the
// clock is the configuration's core rate.
INSTANTIATE_TEST_SUITE_P(Configurations, PublishedAudioClocks,
                         testing::Values(PublishedClockCase{"Given", WaveFormat(48000, {0x11, 0x90}), 48000, 1024},
                                         PublishedClockCase{"BuiltFromTheBlock", WaveFormat(22050, {}), 22050, 1024},
                                         PublishedClockCase{"ExplicitSbrAtTheCoreRate",
                                                            WaveFormat(48000, {0x2B, 0x11, 0x88, 0x00}), 24000, 1024},
                                         PublishedClockCase{"ShortFrames", WaveFormat(44100, {0x12, 0x14}), 44100,
                                                            960}),
                         [](const testing::TestParamInfo<PublishedClockCase>& info) { return info.param.name; });

// The first sample brings the parameter sets and is taken off the queue, so that the counts below
// concern only what comes after the stop.
TEST(SampleIntake, StoppedQueueingDropsSamplesUntilResumed)
{
    CoreRig rig;
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 1000), S_OK);
    rig.TakeQueued();
    rig.intake.StopQueueing();
    EXPECT_FALSE(rig.intake.IsQueueing());

    const Bytes unit = AnnexB({IdrUnit()});
    // Video with a rising time, video with 0 and audio all have to be dropped, round after round.
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(rig.Video(unit, 1000 + i * 400000), S_FALSE);
        EXPECT_EQ(rig.Video(unit, 0), S_FALSE);
        EXPECT_EQ(rig.Audio({0x21, 0x10}), S_FALSE);
    }
    EXPECT_EQ(rig.QueuedCount(), 0u);
    // An empty queue is not enough: bytes held back for an unfinished sample would grow through
    // the 200 rounds without showing in the queue count.
    EXPECT_EQ(rig.intake.Video().PendingByteCount(), 0u);

    rig.intake.ResumeQueueing();
    // This unit comes without SPS and PPS, yet it is queued: those from before the stop are still
    // held. In a rig that never saw any, the same unit queues nothing.
    EXPECT_EQ(rig.Video(unit, 90000000), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 1u);
    rig.TakeQueued();
}

TEST(SampleIntake, AStreamThatMadeNoTrackIsToBeReportedOnce)
{
    CoreRig rig;
    EXPECT_FALSE(rig.intake.TakeTrackLoss(orvelle::EntryKind::Video)) << "nothing received, nothing lost";
    // Slices without parameter sets, and ADTS samples without a header.
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit()}), 1000), S_OK);
    rig.audioSubtype = MEDIASUBTYPE_MPEG_ADTS_AAC;
    ASSERT_EQ(rig.Audio({0x21, 0x10, 0x05}), S_OK);
    // Both samples were answered with S_OK though nothing was queued, so only TakeTrackLoss
    // reveals that the streams came to nothing.
    EXPECT_EQ(rig.QueuedCount(), 0u);
    for (const orvelle::EntryKind kind : {orvelle::EntryKind::Video, orvelle::EntryKind::Audio}) {
        // Asking uses up the report, and each kind has its own: taking the video loss leaves the
        // audio loss to be told.
        EXPECT_TRUE(rig.intake.TakeTrackLoss(kind));
        EXPECT_FALSE(rig.intake.TakeTrackLoss(kind)) << "told once";
    }
    // A new file starts with nothing received.
    rig.intake.Reset();
    EXPECT_FALSE(rig.intake.TakeTrackLoss(orvelle::EntryKind::Video));
    // The report used up before the reset does not silence the new file; one more sample without a
    // track makes a loss again.
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit()}), 1000), S_OK);
    EXPECT_TRUE(rig.intake.TakeTrackLoss(orvelle::EntryKind::Video));
}

// Two reasons for silence, split by the reset: first both streams have queued something, then
// queueing has been stopped.
TEST(SampleIntake, NoLossIsToldOfAStreamWithATrackOrAfterTheWriterFailed)
{
    CoreRig rig;
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 1000), S_OK);
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    EXPECT_FALSE(rig.intake.TakeTrackLoss(orvelle::EntryKind::Video));
    EXPECT_FALSE(rig.intake.TakeTrackLoss(orvelle::EntryKind::Audio));
    rig.TakeQueued();

    // The writer's failure is what was told; the stream's samples are dropped.
    rig.intake.Reset();
    // In the test above, a lone IDR unit after a reset is reported as a loss. Here StopQueueing
    // comes between the sample and the question, and the answer turns to false.
    ASSERT_EQ(rig.Video(AnnexB({IdrUnit()}), 1000), S_OK);
    rig.intake.StopQueueing();
    EXPECT_FALSE(rig.intake.TakeTrackLoss(orvelle::EntryKind::Video));
}

} // namespace

// HEVC through the core's sample path on hand-built units: the configuration
// of a VPS, SPS and PPS, sync samples at IRAP pictures, parameter sets that
// change kept in-band, the undecodable leading pictures of a starting CRA
// picture dropped and counted; and the writer's HEVC track from the
// configuration, its entry told when samples carry sets, its reorder limit.
#include "core/mp4_writer.h"

#include "tests/core/core_fixtures.h"
#include "tests/core/fake_mp4.h"
#include "tests/core/h265/bitstream_builder.h"
#include "tests/support/mp4_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvelle::test {
namespace {

using h265::SliceUnit;

// Times are in units of 100 ns, so 400000 is 40 ms, and 0.04 * 90000 gives the 3600 ticks.
constexpr REFERENCE_TIME FrameTime = 400000; // 25 per second, 3600 ticks

const Bytes Vps = h265::VpsUnit();
const Bytes Sps = h265::SpsUnit();
const Bytes Pps = h265::PpsUnit();

Bytes Picture(int type, std::uint32_t pocLsb = 0, std::uint8_t tag = 0)
{
    const int sliceType = type >= h265::BlaWithLeadingPictures ? h265::SliceI : h265::SliceB;
    Bytes unit = SliceUnit({.type = type, .sliceType = sliceType, .pocLsb = pocLsb});
    // The set top bit also keeps the byte from being 0 when the tag is 0, since zeros at the end
    // of an Annex B unit count as padding and not as part of it.
    unit.push_back(static_cast<std::uint8_t>(0x80 | tag)); // tells pictures of one type apart
    return unit;
}

class HevcBuilder : public testing::Test {
protected:
    HevcBuilder() { rig.videoSubtype = MEDIASUBTYPE_HEVC; }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests need no check of their
        // own.
        if (!BundledMp4Library) {
            GTEST_SKIP() << NeedsHevcTracks;
        }
    }

    // One sample per call, each a frame after the one before.
    HRESULT Deliver(const Bytes& sample)
    {
        // Moving the stop time first makes the first sample run from 0 to 400000 and each later
        // one start where the last ended.
        stop += FrameTime;
        return rig.Video(sample, stop, stop - FrameTime);
    }

    CoreRig rig;
    REFERENCE_TIME stop = 0;
};

TEST_F(HevcBuilder, CapturesTheVideoSequenceAndPictureSetsAsTheConfiguration)
{
    for (const GUID& subtype : {MEDIASUBTYPE_HEVC, MEDIASUBTYPE_H265}) {
        rig.videoSubtype = subtype;
        // The reset makes the intake forget the configuration it captured for the first subtype.
        // Without it the second pass would see repeated sets and queue no configuration entry.
        rig.intake.Reset();
        // 0x4E is type 39, a prefix SEI, placed between the sets and the picture. The sets leave
        // the sample for an entry of their own, and what remains is queued as the picture's
        // sample.
        ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps, {0x4E, 0x01, 0x05, 0x01, 0x80}, Picture(h265::IdrWithRadl)})), S_OK);
        const std::vector<TakenEntry> queued = rig.TakeQueued();
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queued[0].codec, VideoCodec::H265);
        EXPECT_EQ(queued[0].bytes, LengthPrefixed({Vps, Sps, Pps}));
        EXPECT_TRUE(queued[0].sync);
        EXPECT_EQ(queued[1].bytes, LengthPrefixed({{0x4E, 0x01, 0x05, 0x01, 0x80}, Picture(h265::IdrWithRadl)}))
            << "the prefix SEI stays with its picture";
        EXPECT_TRUE(queued[1].sync);
        // The flag speaks of sets left inside the sample. Here they all went into the
        // configuration.
        EXPECT_FALSE(queued[1].carriesParameterSets);
    }
}

TEST_F(HevcBuilder, WaitsForEveryKindOfSetAndTakesTheLatestOfEach)
{
    const Bytes otherSps = h265::SpsUnit({.width = 640});
    ASSERT_EQ(Deliver(AnnexB({Sps, Pps})), S_OK);
    // The picture arrives while the VPS is still missing, so it is dropped although the call
    // returns S_OK. The new SPS is remembered all the same and replaces the first one.
    ASSERT_EQ(Deliver(AnnexB({otherSps, Picture(h265::TrailR)})), S_OK);
    EXPECT_EQ(rig.QueuedCount(), 0u) << "nothing before the VPS";
    ASSERT_EQ(Deliver(AnnexB({Vps, Picture(h265::Cra, 8)})), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    // The sets are put in the order VPS, SPS, PPS whatever order they came in: the PPS is from the
    // first sample, the SPS from the second and the VPS from the third.
    EXPECT_EQ(queued[0].bytes, LengthPrefixed({Vps, otherSps, Pps}));
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({Picture(h265::Cra, 8)}));
}

TEST_F(HevcBuilder, SyncSamplesAreTheIrapPictures)
{
    // A sample of sets alone is enough to queue the configuration. Taking it out here leaves
    // exactly one entry for each picture in the loop.
    ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps})), S_OK);
    rig.TakeQueued();
    struct {
        int type;
        bool sync;
    } const pictures[] = {{h265::IdrWithoutLeadingPictures, true},
                          {h265::TrailR, false},
                          {h265::Cra, true},
                          {h265::RadlN, false},
                          {h265::TrailN, false},
                          {h265::BlaWithLeadingPictures, true}};
    for (const auto& picture : pictures) {
        ASSERT_EQ(Deliver(AnnexB({Picture(picture.type, 3)})), S_OK);
        const std::vector<TakenEntry> queued = rig.TakeQueued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].sync, picture.sync) << "type " << picture.type;
    }
}

// A stream cut at a CRA picture: its RASL pictures cannot be decoded. Those
// of the CRA picture after it can.
TEST_F(HevcBuilder, DropsAndCountsTheRaslPicturesOfTheCraPictureItStartsAt)
{
    // The CRA picture at 16 is the first of the stream, so the RASL pictures at 14 and 15 refer to
    // pictures that were not received. The CRA picture at 24 has the stream before it, so the RASL
    // picture at 22 is kept. Five entries remain: the configuration and the pictures 16, 17, 24
    // and 22.
    ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps, Picture(h265::Cra, 16)})), S_OK);
    // 0x50 is type 40, a suffix SEI. It belongs to the dropped picture and goes with it, or a
    // sample without a picture would be left.
    ASSERT_EQ(Deliver(AnnexB({Picture(h265::RaslN, 14), {0x50, 0x01, 0x05, 0x01, 0x80}})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Picture(h265::RaslN, 15)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Picture(h265::TrailR, 17)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Picture(h265::Cra, 24)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Picture(h265::RaslN, 22)})), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 5u);
    EXPECT_EQ(queued[1].bytes, LengthPrefixed({Picture(h265::Cra, 16)}));
    EXPECT_EQ(queued[2].bytes, LengthPrefixed({Picture(h265::TrailR, 17)})) << "nothing of the RASL samples";
    EXPECT_EQ(queued[4].bytes, LengthPrefixed({Picture(h265::RaslN, 22)}));
    // Pictures are counted, not units: the suffix SEI adds nothing to the two.
    EXPECT_EQ(rig.intake.Video().UndecodablePictureCount(), 2u);
}

TEST_F(HevcBuilder, KeepsChangedSetsInBandAndDropsRepeats)
{
    // Each set is compared with the latest one of its kind, not with the configuration. Going back
    // to the first VPS is therefore a change again and is kept in sample 4, while sample 5 repeats
    // what sample 4 brought and loses its sets.
    const Bytes otherVps = h265::VpsUnit({.profile = {.levelIdc = 120}});
    const Bytes otherPps = h265::PpsUnit({.extraBits = 1});
    ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps, Picture(h265::IdrWithRadl)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps, Picture(h265::Cra, 1)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({otherPps, Picture(h265::TrailR, 2)})), S_OK);
    // A VPS that changes takes the SPS and PPS of the configuration with it.
    ASSERT_EQ(Deliver(AnnexB({otherVps, Sps, Pps, Picture(h265::Cra, 3)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps, Picture(h265::Cra, 4)})), S_OK);
    ASSERT_EQ(Deliver(AnnexB({Vps, Sps, Pps, Picture(h265::Cra, 5)})), S_OK);
    const std::vector<TakenEntry> queued = rig.TakeQueued();
    ASSERT_EQ(queued.size(), 7u);
    const std::vector<Bytes> expected[] = {
        {Picture(h265::IdrWithRadl)},           {Picture(h265::Cra, 1)},
        {otherPps, Picture(h265::TrailR, 2)},   {otherVps, Sps, Pps, Picture(h265::Cra, 3)},
        {Vps, Sps, Pps, Picture(h265::Cra, 4)}, {Picture(h265::Cra, 5)}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        Bytes prefixed;
        for (const Bytes& unit : expected[i]) {
            // Every unit has its own length before it, so prefixing them singly and joining the
            // results gives the bytes of the whole sample.
            const Bytes one = LengthPrefixed({unit});
            prefixed.insert(prefixed.end(), one.begin(), one.end());
        }
        // Entry 0 is the configuration, hence the shift by one between the queue and the table.
        EXPECT_EQ(queued[i + 1].bytes, prefixed) << "sample " << i;
        EXPECT_EQ(queued[i + 1].carriesParameterSets, expected[i].size() > 1) << "sample " << i;
    }
}

class HevcWriter : public testing::Test {
protected:
    void SetUp() override
    {
        if (!BundledMp4Library) {
            GTEST_SKIP() << NeedsHevcTracks;
        }
    }

    // Audio is left unconnected, so the file has the video track alone. The constructor runs
    // before SetUp, so the rig is prepared even for a test that is then skipped.
    HevcWriter()
    {
        rig.videoSubtype = MEDIASUBTYPE_HEVC;
        rig.videoFormat = VideoInfoFormat(1920, 1080);
        rig.ResetForRun("hevc.mp4", {.video = true, .audio = false});
    }

    // The pictures, one sample each, presented at the given frames; then the
    // final call.
    void Record(const std::vector<std::pair<Bytes, int>>& samples)
    {
        // The first call opens the file and has to come before the samples. The list is in decode
        // order and the frame number gives the presentation time, so the two may differ.
        ASSERT_TRUE(rig.writer.WriterTick(TickCode::First()));
        for (const auto& [sample, frame] : samples) {
            ASSERT_EQ(rig.Video(sample, (frame + 1) * FrameTime, frame * FrameTime), S_OK);
        }
        // Tells the writer that no more video will come, so that it need not wait for later
        // pictures to settle decode times.
        rig.writer.SetTrackEnded(EntryKind::Video, true);
        rig.writer.WriterTick(TickCode::Final());
    }

    FakeMp4Scope fake;
    CoreRig rig;
};

TEST_F(HevcWriter, MakesTheTrackFromTheConfigurationsSets)
{
    // Values chosen to be recognised in the track's fields below: level 150, ten-bit samples from
    // a depth of 8 + 2, two temporal layers and a segmentation of 200 that is found in the VUI.
    const Bytes sps = h265::SpsUnit({.subLayers = 2,
                                     .profile = {.highTier = true, .profileIdc = 2, .levelIdc = 150},
                                     .chromaFormat = 2,
                                     .lumaDepthMinus8 = 2,
                                     .chromaDepthMinus8 = 2,
                                     .vui = h265::VuiFields{.segmentation = 200}});
    const Bytes pps = h265::PpsUnit({.wavefronts = true});
    Record({{AnnexB({Vps, sps, pps, Picture(h265::IdrWithRadl)}), 0}});
    ASSERT_TRUE(rig.events.empty());
    const FakeTrack& track = fake->files.at(0).tracks.at(0);
    ASSERT_TRUE(track.hevc);
    EXPECT_EQ(track.width, 1920);
    EXPECT_EQ(track.height, 1080);
    EXPECT_EQ(track.timeScale, 90000u);
    EXPECT_EQ(track.lengthSizeMinusOne, 3);
    const MP4H265Configuration& fields = track.hevcConfiguration;
    EXPECT_EQ(fields.generalTierFlag, 1u);
    EXPECT_EQ(fields.generalProfileIdc, 2u);
    // Flag j is the bit j places below the top one, so 0x60000000 sets flags 1 and 2.
    EXPECT_EQ(fields.generalProfileCompatibilityFlags, 0x60000000u);
    EXPECT_EQ(fields.generalConstraintIndicatorFlags, 0xB00000000000u);
    EXPECT_EQ(fields.generalLevelIdc, 150u);
    EXPECT_EQ(fields.minSpatialSegmentationIdc, 200u);
    // This one comes from the PPS and not from the SPS: 3 is the value for wavefronts in the
    // configuration record.
    EXPECT_EQ(fields.parallelismType, 3u) << "wavefronts";
    EXPECT_EQ(fields.chromaFormatIdc, 2u);
    EXPECT_EQ(fields.bitDepthLumaMinus8, 2u);
    EXPECT_EQ(fields.bitDepthChromaMinus8, 2u);
    EXPECT_EQ(fields.numTemporalLayers, 2u);
    EXPECT_EQ(fields.temporalIdNested, 0u);
    EXPECT_EQ(track.hevcParameterSets, (std::vector<std::pair<std::uint8_t, Bytes>>{
                                           {MP4_H265_NAL_VPS, Vps}, {MP4_H265_NAL_SPS, sps}, {MP4_H265_NAL_PPS, pps}}));
    // The sets came before the first picture and became the configuration, so no sample carries
    // any and the entry stays as it was made.
    EXPECT_FALSE(track.hevcSetsInBand);
}

TEST_F(HevcWriter, TellsTheTrackOnceBeforeTheFirstSampleThatCarriesSets)
{
    const Bytes otherPps = h265::PpsUnit({.extraBits = 2});
    Record({{AnnexB({Vps, Sps, Pps, Picture(h265::IdrWithRadl)}), 0},
            {AnnexB({Picture(h265::TrailR, 1)}), 1},
            {AnnexB({otherPps, Picture(h265::TrailR, 2)}), 2},
            {AnnexB({otherPps, Picture(h265::TrailR, 3)}), 3}});
    ASSERT_TRUE(rig.events.empty());
    const std::vector<std::string>& calls = fake->calls;
    const auto told = std::find(calls.begin(), calls.end(), "MP4SetH265ParameterSetsInBand");
    ASSERT_NE(told, calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MP4SetH265ParameterSetsInBand"), 1);
    // Counts the writes up to the call: samples 0 and 1 come first, then the call, then sample 2
    // with the changed PPS. A later call would leave a sample with sets in a track that does not
    // announce them.
    EXPECT_EQ(std::count(calls.begin(), told, "MP4WriteSample"), 2) << "before the third sample";
    EXPECT_TRUE(fake->files.at(0).tracks.at(0).hevcSetsInBand);
}

// Pictures presented out of decode order within the SPS's reorder limit of
// 2: the decode times are the sorted presentation times, two frames back.
TEST_F(HevcWriter, DecodesWithinTheReorderLimitOfTheSequenceParameterSet)
{
    // Frames 0, 3, 1, 2, 4 are decoded at -2, -1, 0, 1, 2, so the offsets are 2, 4, 1, 1 and 2
    // frames, or 7200, 14400, 3600, 3600 and 7200 ticks. None is negative, because no picture is
    // presented earlier than the limit allows.
    Record({{AnnexB({Vps, Sps, Pps, Picture(h265::IdrWithRadl)}), 0},
            {AnnexB({Picture(h265::TrailR, 3)}), 3},
            {AnnexB({Picture(h265::TrailR, 1)}), 1},
            {AnnexB({Picture(h265::TrailN, 2, 1)}), 2},
            {AnnexB({Picture(h265::TrailR, 4)}), 4}});
    ASSERT_TRUE(rig.events.empty());
    const std::vector<FakeSample> samples = fake->files.at(0).SamplesOf(1);
    ASSERT_EQ(samples.size(), 5u);
    const std::int64_t presented[] = {0, 3, 1, 2, 4};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Decode time i - 2 frames, as the limit of 2 gives; the offset
        // brings each picture to its own time.
        EXPECT_EQ(static_cast<std::int64_t>(samples[i].renderingOffset), (presented[i] - std::int64_t(i) + 2) * 3600)
            << "sample " << i;
        EXPECT_EQ(samples[i].duration, 3600u);
    }
}

TEST_F(HevcWriter, AConfigurationWhoseSetsDoNotParseEndsTheFileWithAWriteError)
{
    // 0x42 is type 33, an SPS, with a single byte after its header. The intake takes it by its
    // type, and the fault is found when the writer makes the track. The file is open by then, so
    // the report is a write error and not a create error.
    Record({{AnnexB({Vps, Bytes{0x42, 0x01, 0x01}, Pps, Picture(h265::IdrWithRadl)}), 0}});
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].param1, static_cast<LONG_PTR>(FileWriteError));
}

} // namespace
} // namespace orvelle::test

/*
 * Runs the MP4 writer against a fake library that records each call, track and sample, with no
 * real file behind it. Samples go through the intake into a queue, and the tests then make the
 * worker's calls themselves: the first opens the file, the covering ones drain the queue, and the
 * final one drains the rest and closes. Resetting for a run must come before the samples, because
 * it empties the queue and forgets the captured configuration. The failures are a table of cases
 * run through one body, which checks that the file is closed, the intake stopped and a single
 * event reported.
 */
#include "core/mp4_writer.h"
#include "core/sample_duration.h"

#include "platform/dshow_interfaces.h"
#include "tests/core/core_fixtures.h"
#include "tests/core/fake_mp4.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using orvelle::ConnectedTracks;
using orvelle::EntryKind;
using orvelle::FileCreateError;
using orvelle::FileWriteError;
using orvelle::TickCode;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::Concat;
using orvelle::test::CoreRig;
using orvelle::test::FakeFile;
using orvelle::test::FakeMp4;
using orvelle::test::FakeMp4Scope;
using orvelle::test::FakeSample;
using orvelle::test::FakeTrack;
using orvelle::test::IdrUnit;
using orvelle::test::LengthPrefixed;
using orvelle::test::OtherSpsUnit;
using orvelle::test::PpsUnit;
using orvelle::test::SliceUnit;
using orvelle::test::SpsUnit;
using orvelle::test::VideoInfoFormat;
using orvelle::test::WaveFormat;

constexpr REFERENCE_TIME FrameTime = 400000; // 25 per second, 3600 ticks

class WriterTest : public testing::Test {
protected:
    bool Tick(TickCode code) { return rig.writer.WriterTick(code); }

    // Leaves the stopped state and makes the worker's first call.
    bool Start(const char* name = "out.mp4", ConnectedTracks tracks = {.video = true, .audio = true})
    {
        // The reset discards whatever is queued, so a test that wants samples in this file queues
        // them after Start.
        rig.ResetForRun(name, tracks);
        return Tick(TickCode::First());
    }

    // The video configuration and `frames` more access units, the first an
    // IDR, one after another up to `stop`.
    void QueueVideo(int frames, REFERENCE_TIME& stop)
    {
        // The stop time belongs to the caller, so a later call or sample goes on where this one
        // ended. The first unit is queued whatever the count, and it brings the parameter sets
        // from which the configuration is made. The index in each later slice makes its bytes
        // differ from the others'.
        stop += FrameTime;
        ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), stop, stop - FrameTime), S_OK);
        for (int i = 1; i < frames; ++i) {
            stop += FrameTime;
            ASSERT_EQ(rig.Video(AnnexB({SliceUnit(static_cast<std::uint8_t>(i))}), stop, stop - FrameTime), S_OK);
        }
    }

    // Uses at(), so a file that was not created ends the test with an exception instead of a read
    // past the end.
    const FakeFile& File(std::size_t index = 0) { return fake->files.at(index); }

    // Declared before the rig, and so destroyed after it: the writer in the rig still has the fake
    // library while it is torn down.
    FakeMp4Scope fake;
    CoreRig rig;
};

TEST_F(WriterTest, WritesAFileWithTheLibrarysCallsAndArguments)
{
    // A negative height in the format block marks a picture stored from the top down. The track
    // has to get 360, its absolute value.
    rig.videoFormat = VideoInfoFormat(640, -360);
    ASSERT_TRUE(Start("clip.mp4"));
    // The two kinds are queued in turn, while the samples below are expected by decode time, so
    // the order in the file is not simply that of the queue.
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), FrameTime), S_OK);
    ASSERT_EQ(rig.Audio({0xA1, 0xA2}), S_OK);
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 2 * FrameTime, FrameTime), S_OK);
    ASSERT_EQ(rig.Audio({0xA3}), S_OK);
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    Tick(TickCode::Final());

    // The library is told to keep quiet before it is first used: an
    // installed libmp4v2 would print beside the host's own messages.
    ASSERT_FALSE(fake->calls.empty());
    EXPECT_EQ(fake->calls.front(), "MP4LogSetLevel");
    EXPECT_EQ(fake->logLevel, MP4_LOG_NONE);
    ASSERT_EQ(fake->files.size(), 1u);
    const FakeFile& file = File();
    EXPECT_EQ(file.name, "clip.mp4");
    EXPECT_EQ(file.createFlags, MP4_CREATE_64BIT_DATA);
    EXPECT_EQ(file.timeScale, 90000u);
    EXPECT_EQ(file.videoProfileLevel, 0x7F);
    EXPECT_EQ(file.audioProfileLevel, 2);
    EXPECT_TRUE(file.closed);
    EXPECT_EQ(file.closeFlags, 0u);

    ASSERT_EQ(file.tracks.size(), 2u);
    const FakeTrack& video = file.tracks[0];
    EXPECT_TRUE(video.video);
    EXPECT_EQ(video.timeScale, 90000u);
    // Pictures have no fixed length on the track, and each is written with its own. Audio frames
    // all hold 1024 samples, so that track has a default.
    EXPECT_EQ(video.sampleDuration, MP4_INVALID_DURATION);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 360);
    // These are the three bytes after the header of the SPS, which the track needs in order to be
    // added.
    EXPECT_EQ(video.profile, 0x42);
    EXPECT_EQ(video.compatibility, 0xC0);
    EXPECT_EQ(video.level, 0x1E);
    // The field holds the size less one, so 3 stands for lengths of four bytes before the units.
    EXPECT_EQ(video.lengthSizeMinusOne, 3);
    EXPECT_EQ(video.sequenceParameterSets, std::vector<Bytes>{SpsUnit()});
    EXPECT_EQ(video.pictureParameterSets, std::vector<Bytes>{PpsUnit()});

    const FakeTrack& audio = file.tracks[1];
    EXPECT_FALSE(audio.video);
    EXPECT_EQ(audio.timeScale, 48000u);
    EXPECT_EQ(audio.sampleDuration, 1024u);
    EXPECT_EQ(audio.audioType, MP4_MPEG4_AUDIO_TYPE);
    // 0x11 0x90 begins 00010 0011 0010: object type 2, rate index 3 for 48000 Hz, and two
    // channels.
    EXPECT_EQ(audio.decoderConfiguration, (Bytes{0x11, 0x90}));

    ASSERT_EQ(file.samples.size(), 4u);
    const auto expectSample = [](const FakeSample& sample, MP4TrackId track, const Bytes& bytes, MP4Duration duration,
                                 bool sync) {
        EXPECT_EQ(sample.track, track);
        EXPECT_EQ(sample.bytes, bytes);
        EXPECT_EQ(sample.duration, duration);
        // Pictures come in presentation order here, so none needs to be shifted from its decode
        // time.
        EXPECT_EQ(sample.renderingOffset, 0u);
        EXPECT_EQ(sample.sync, sync);
    };
    // In decode-time order, video first at equal times: the audio frames
    // start at 0 and 1920 ticks, the pictures at 0 and 3600.
    expectSample(file.samples[0], video.id, LengthPrefixed({IdrUnit()}), 3600, true);
    expectSample(file.samples[1], audio.id, {0xA1, 0xA2}, 1024, true);
    expectSample(file.samples[2], audio.id, {0xA3}, 1024, true);
    expectSample(file.samples[3], video.id, LengthPrefixed({SliceUnit()}), 3600, false);
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(WriterTest, TickWithAnEmptyQueueWritesNothingAndGoesOn)
{
    ASSERT_TRUE(Start());
    // Taken after the file was opened, so the opening calls are left out. No track exists yet
    // either: a track is added when the configuration of its kind is written.
    const std::size_t callsBefore = fake->calls.size();
    EXPECT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_TRUE(Tick(TickCode::Covering(7)));
    EXPECT_EQ(fake->calls.size(), callsBefore);
}

TEST_F(WriterTest, DrainWithoutAnOpenFileStopsWithoutReporting)
{
    REFERENCE_TIME stop = 0;
    QueueVideo(2, stop);
    // No run was started, so there is no file to write to. That ends the drain, but it is not a
    // failure to tell the host about, and the library is not touched at all.
    EXPECT_FALSE(rig.writer.DrainQueue());
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(fake->calls.empty());
    rig.writer.CloseFile();
}

TEST_F(WriterTest, FilesOfOneKindHaveOneTrack)
{
    REFERENCE_TIME stop = 0;
    // Both kinds are connected, the default of Start, and yet each file gets the one track whose
    // samples arrived.
    ASSERT_TRUE(Start("video.mp4"));
    QueueVideo(3, stop);
    // There was no covering call, so the final one has to write all three pictures and not just
    // close the file.
    Tick(TickCode::Final());
    ASSERT_TRUE(Start("audio.mp4"));
    for (std::uint8_t frame = 1; frame <= 4; ++frame) {
        ASSERT_EQ(rig.Audio({frame}), S_OK);
    }
    Tick(TickCode::Final());

    ASSERT_EQ(fake->files.size(), 2u);
    ASSERT_EQ(File(0).tracks.size(), 1u);
    EXPECT_TRUE(File(0).tracks[0].video);
    EXPECT_EQ(File(0).samples.size(), 3u);
    ASSERT_EQ(File(1).tracks.size(), 1u);
    EXPECT_FALSE(File(1).tracks[0].video);
    EXPECT_EQ(File(1).samples.size(), 4u);
}

TEST_F(WriterTest, FinalCallWritesWhatWasQueuedBeforeItThenCloses)
{
    REFERENCE_TIME stop = 0;
    ASSERT_TRUE(Start());
    QueueVideo(2, stop);
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit(0x70)}), stop + FrameTime, stop), S_OK);
    // The time given is one frame after the start of the picture queued above, so the picture is
    // sample 2 and this frame sample 3.
    ASSERT_EQ(rig.Audio({0x21}, stop + FrameTime), S_OK);
    EXPECT_TRUE(Tick(TickCode::Final()));

    const FakeFile& file = File();
    EXPECT_TRUE(file.closed);
    ASSERT_EQ(file.samples.size(), 4u);
    EXPECT_EQ(file.samples[2].bytes, LengthPrefixed({SliceUnit(0x70)}));
    EXPECT_EQ(file.samples[3].bytes, (Bytes{0x21}));
    EXPECT_EQ(rig.QueuedCount(), 0u);
}

TEST_F(WriterTest, EachDrainWritesOnlyWhatWasQueuedWhenItBegan)
{
    ASSERT_TRUE(Start("out.mp4", {.audio = true}));
    // Six entries are queued, the configuration and five frames. The configuration makes the track
    // and counts as no sample.
    for (std::uint8_t frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(rig.Audio({frame}), S_OK);
    }
    // A producer that outpaces the writer: every write brings a new frame.
    std::uint8_t next = 100;
    // Each write queues one frame, so a drain that ran until the queue was empty would not end.
    // Bounded by what was there at its start, the first drain writes five and leaves five new
    // ones.
    fake->duringWrite = [&] { rig.Audio({next++}); };

    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_EQ(File().samples.size(), 5u) << "the configuration and five frames were queued at the start";
    EXPECT_EQ(rig.QueuedCount(), 5u);
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_EQ(File().samples.size(), 10u);
    // Frame 100 was queued during the first write of the first drain and is the first thing the
    // second drain finds.
    EXPECT_EQ(File().samples[5].bytes, (Bytes{100}));

    // Without the callback the five frames left over are all that the final call meets, and 10 + 5
    // gives 15.
    fake->duringWrite = nullptr;
    Tick(TickCode::Final());
    EXPECT_EQ(File().samples.size(), 15u) << "the final call writes the rest";
}

TEST_F(WriterTest, ResetForRunDiscardsWhatCameWhileStoppedAndTheOpenKeepsWhatCameAfter)
{
    REFERENCE_TIME stop = 0;
    QueueVideo(3, stop);
    ASSERT_EQ(rig.Audio({0x01}), S_OK);
    rig.ResetForRun("out.mp4");
    EXPECT_EQ(rig.QueuedCount(), 0u);
    // The configuration has to be forgotten along with the queue. Otherwise the parameter sets of
    // the new run would pass for repeats, and its file would have no configuration to make a track
    // from.
    EXPECT_FALSE(rig.intake.Video().ConfigurationCaptured());

    // Samples between the pause and the worker's first call belong to the file.
    stop = 0;
    QueueVideo(2, stop);
    // Opens the file with samples already waiting. If the opening emptied the queue, the
    // configuration and the IDR picture would be lost.
    ASSERT_TRUE(Tick(TickCode::First()));
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    Tick(TickCode::Final());
    // The audio frame queued before the reset left nothing behind, not even a track.
    ASSERT_EQ(File().tracks.size(), 1u);
    ASSERT_EQ(File().samples.size(), 2u);
    EXPECT_TRUE(File().samples[0].sync);
}

TEST_F(WriterTest, RunningAgainCreatesTheFileAnewFromParameterSetsCapturedAnew)
{
    REFERENCE_TIME stop = 0;
    ASSERT_TRUE(Start("first.mp4"));
    QueueVideo(2, stop);
    Tick(TickCode::Final());
    rig.writer.CloseFile(); // the owner's own close after the worker ended

    ASSERT_TRUE(Start("second.mp4"));
    // Another SPS, with profile byte 0x64, shows that the second track is made from this run's
    // sets and not from those of the first.
    ASSERT_EQ(rig.Video(AnnexB({OtherSpsUnit(), PpsUnit(), IdrUnit(0x44)}), stop + FrameTime, stop), S_OK);
    Tick(TickCode::Final());

    ASSERT_EQ(fake->files.size(), 2u);
    EXPECT_TRUE(File(0).closed);
    const FakeFile& second = File(1);
    EXPECT_EQ(second.name, "second.mp4");
    ASSERT_EQ(second.tracks.size(), 1u);
    EXPECT_EQ(second.tracks[0].sequenceParameterSets, std::vector<Bytes>{OtherSpsUnit()});
    EXPECT_EQ(second.tracks[0].profile, 0x64);
    ASSERT_EQ(second.samples.size(), 1u);
    EXPECT_EQ(second.samples[0].bytes, LengthPrefixed({IdrUnit(0x44)}));
    // No picture follows to measure the distance to, so the length comes from the sample's own
    // start and stop: 400000 units of 100 ns, or 3600 ticks.
    EXPECT_EQ(second.samples[0].duration, 3600u) << "the picture's own length";
}

TEST_F(WriterTest, OpeningAgainFinalisesTheOpenFileFirst)
{
    ASSERT_TRUE(Start("a.mp4"));
    // Opens again without a close in between. The writer must finish the first file itself, or it
    // would lose its handle with the samples not finalised.
    ASSERT_TRUE(rig.writer.OpenFile());
    ASSERT_EQ(fake->files.size(), 2u);
    EXPECT_TRUE(File(0).closed);
    EXPECT_FALSE(File(1).closed);
    rig.writer.CloseFile();
    EXPECT_TRUE(File(1).closed);
}

TEST_F(WriterTest, VideoWithoutAUsableFormatBlockGetsATrackOfSizeZero)
{
    // The SPS describes the picture; the track header's size is only a hint.
    rig.videoFormat = orvelle::test::FormatFixture{};
    ASSERT_TRUE(Start());
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), FrameTime), S_OK);
    Tick(TickCode::Final());
    ASSERT_EQ(File().tracks.size(), 1u);
    // A size of zero is accepted and reported as no error: the picture is written just the same.
    EXPECT_EQ(File().tracks[0].width, 0);
    EXPECT_EQ(File().tracks[0].height, 0);
    EXPECT_EQ(File().samples.size(), 1u);
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(WriterTest, EntriesOfAnUnknownKindAreDroppedUnwritten)
{
    ASSERT_TRUE(Start("out.mp4", {.audio = true}));
    // The entry has data and a size, so its kind is the one thing wrong with it. An entry without
    // data is another matter and ends the file, as a failure case below shows.
    orvelle::MuxEntry strange{.kind = static_cast<EntryKind>(7), .data = orvelle::AllocateEntryData(3), .size = 3};
    {
        // The queue is shared with the producers and is changed under its lock. The block ends
        // before the next sample, which enters the queue through the intake.
        orvelle::ScopedLock lock(rig.queueLock);
        rig.queue.Push(std::move(strange));
    }
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    EXPECT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_EQ(rig.QueuedCount(), 0u);
    ASSERT_EQ(File().samples.size(), 1u);
    EXPECT_EQ(File().samples[0].bytes, (Bytes{0x21}));
}

TEST_F(WriterTest, NameTooLongForThePathIsNotTruncatedIntoAnotherFile)
{
    // 259 characters and the terminating null fill the 260 of a Windows path exactly, so this is
    // the longest name that fits. One character more has to fail, since a shortened name could be
    // that of another file.
    const std::string longest(259, 'n');
    ASSERT_TRUE(Start(longest.c_str()));
    EXPECT_EQ(File().name, longest);
    Tick(TickCode::Final());

    const std::string tooLong(260, 'n');
    EXPECT_FALSE(Start(tooLong.c_str()));
    // Still the one file from before: the name is refused before the library is asked to create
    // anything.
    EXPECT_EQ(fake->files.size(), 1u);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].param1, static_cast<LONG_PTR>(FileCreateError));
}

// One failure of the writer: how to bring it about, then what is reported.
struct FailureCase {
    std::string name;
    // Run after the reset and before the writer's first call, so it can queue samples, set the
    // fake to fail or reset the run again.
    std::function<void(CoreRig&, FakeMp4&)> arrange;
    // What the first call returns. When it is false the failure belongs to the opening, and no
    // drain is tried.
    bool opens;
    HRESULT reported;
    bool fileCreated;
};

class WriterFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(WriterFailures, CloseTheFileStopTheIntakeAndReportOnce)
{
    // The rig lives in a block of its own so that it is destroyed while the fake library is still
    // in place.
    FakeMp4Scope fake;
    {
        CoreRig rig;
        rig.ResetForRun("out.mp4");
        GetParam().arrange(rig, *fake.operator->());
        ASSERT_EQ(rig.writer.WriterTick(TickCode::First()), GetParam().opens);
        if (GetParam().opens) {
            // The first drain meets the failure and says so by returning false, which tells the
            // worker to stop.
            EXPECT_FALSE(rig.writer.WriterTick(TickCode::Covering(1)));
        }
        // The final call still comes after a failure. It must neither write nor report again,
        // hence the single event below.
        rig.writer.WriterTick(TickCode::Final());

        ASSERT_EQ(rig.events.size(), 1u);
        EXPECT_EQ(rig.events[0].code, EC_ERRORABORT);
        EXPECT_EQ(rig.events[0].param1, static_cast<LONG_PTR>(GetParam().reported));
        EXPECT_EQ(rig.events[0].param2, 0);
        EXPECT_FALSE(rig.writer.IsFileOpen());
        // Whatever had not been written is thrown away, so a stopped writer holds on to no
        // samples.
        EXPECT_EQ(rig.QueuedCount(), 0u);
        ASSERT_EQ(fake->files.size(), GetParam().fileCreated ? 1u : 0u);
        if (GetParam().fileCreated) {
            EXPECT_TRUE(fake->files[0].closed) << "what was written is finalised";
        }

        // Until the owner starts a new run, samples are dropped, not queued.
        EXPECT_FALSE(rig.intake.IsQueueing());
        // S_FALSE tells a dropped frame from a queued one, which gets S_OK. It is not a failure
        // code, so the stream that delivers it can go on.
        EXPECT_EQ(rig.Audio({0x21}), S_FALSE);
        EXPECT_EQ(rig.QueuedCount(), 0u);
        rig.ResetForRun("again.mp4");
        EXPECT_TRUE(rig.intake.IsQueueing());
    }
}

// Both streams, the video ended, so that the first drain writes it all.
void QueueVideoAndAudio(CoreRig& rig)
{
    ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), FrameTime), S_OK);
    ASSERT_EQ(rig.Audio({0x21}), S_OK);
    ASSERT_EQ(rig.Video(AnnexB({SliceUnit()}), 2 * FrameTime, FrameTime), S_OK);
    rig.writer.SetTrackEnded(EntryKind::Video, true);
}

// The two rows that fail to open expect a create error and no file. All the others open, fail in
// the first drain and leave a closed file behind with a write error.
INSTANTIATE_TEST_SUITE_P(
    Rows, WriterFailures,
    testing::Values(FailureCase{"FileCannotBeCreated", [](CoreRig&, FakeMp4& fake) { fake.failCreate = true; }, false,
                                FileCreateError, false},
                    FailureCase{"NoFileName", [](CoreRig& rig, FakeMp4&) { rig.ResetForRun(nullptr); }, false,
                                FileCreateError, false},
                    FailureCase{"EntryWithoutData",
                                [](CoreRig& rig, FakeMp4&) {
                                    QueueVideoAndAudio(rig);
                                    // What a producer queues when its block fails.
                                    orvelle::ScopedLock lock(rig.queueLock);
                                    // The kind is valid and the data is missing. The writer takes
                                    // that as a lost sample and ends the file rather than leave a
                                    // gap without a word.
                                    rig.queue.Push(orvelle::MuxEntry{.kind = EntryKind::Audio});
                                },
                                true, FileWriteError, true},
                    FailureCase{"VideoTrackCannotBeAdded",
                                [](CoreRig& rig, FakeMp4& fake) {
                                    QueueVideoAndAudio(rig);
                                    // The file is open and the queue filled before the track is
                                    // tried, because tracks are added during the drain.
                                    fake.failVideoTrack = true;
                                },
                                true, FileWriteError, true},
                    FailureCase{"AudioTrackCannotBeAdded",
                                [](CoreRig& rig, FakeMp4& fake) {
                                    QueueVideoAndAudio(rig);
                                    fake.failAudioTrack = true;
                                },
                                true, FileWriteError, true},
                    FailureCase{"DecoderConfigurationRefused",
                                [](CoreRig& rig, FakeMp4& fake) {
                                    QueueVideoAndAudio(rig);
                                    fake.failDecoderConfiguration = true;
                                },
                                true, FileWriteError, true},
                    FailureCase{"SampleCannotBeWritten",
                                [](CoreRig& rig, FakeMp4& fake) {
                                    QueueVideoAndAudio(rig);
                                    // Writes are counted from 0, so the second one fails and the
                                    // first sample is already in the file.
                                    fake.failWriteAt = 1;
                                },
                                true, FileWriteError, true},
                    FailureCase{"SampleCannotBeWrittenNorTheFileFinishedWhole",
                                [](CoreRig& rig, FakeMp4& fake) {
                                    QueueVideoAndAudio(rig);
                                    fake.failWriteAt = 1;
                                    // Two things go wrong, the write and then the close that
                                    // follows from it, and one event must cover both.
                                    fake.closeLosesSamples = true;
                                },
                                true, FileWriteError, true},
                    FailureCase{"SpsTooShortForTheProfileBytes",
                                [](CoreRig& rig, FakeMp4&) {
                                    // The SPS has its header and two of the three bytes that the
                                    // track takes from it, so the level is missing.
                                    rig.Video(AnnexB({{0x67, 0x42, 0xC0}, PpsUnit(), IdrUnit()}), FrameTime);
                                },
                                true, FileWriteError, true},
                    FailureCase{"PpsWithoutAnySps",
                                [](CoreRig& rig, FakeMp4&) {
                                    // The intake does not hold back a configuration that lacks an
                                    // SPS. It is the writer that cannot make a track of it.
                                    rig.Video(AnnexB({PpsUnit(), IdrUnit()}), FrameTime);
                                },
                                true, FileWriteError, true},
                    FailureCase{"ParameterSetTooLongForTheLibrary",
                                [](CoreRig& rig, FakeMp4&) {
                                    Bytes sps = SpsUnit();
                                    // 70000 is above 65535, the most that the 16-bit length of a
                                    // parameter set can say. The resize keeps the start of the
                                    // SPS, so its profile bytes are still good, and the filler has
                                    // no zeros that could form a start code.
                                    sps.resize(70000, 0x5A);
                                    rig.Video(AnnexB({sps, PpsUnit(), IdrUnit()}), FrameTime);
                                },
                                true, FileWriteError, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The configuration signals SBR, whose decoder outputs 48 kHz, as the block
// says; each frame still holds 1024 samples of the 24 kHz core, which times
// the track.
TEST_F(WriterTest, AudioTrackRunsAtItsConfigurationsCoreRate)
{
    // The bits 00101 0110 0010 0011 00010 give object type 5, which is SBR, core rate index 6 for
    // 24000 Hz, two channels, output rate index 3 for 48000 Hz, and the core's type 2.
    rig.audioFormat = WaveFormat(48000, {0x2B, 0x11, 0x88, 0x00});
    ASSERT_TRUE(Start("sbr.mp4", {.video = false, .audio = true}));
    for (int frame = 0; frame < 3; ++frame) {
        // 1024 samples at 24000 Hz last 42.6667 ms, or 426667 units of 100 ns. At 48000 Hz the
        // frames would seem to lie twice their length apart.
        ASSERT_EQ(rig.Audio({0x21, static_cast<BYTE>(frame)}, frame * 426667), S_OK);
    }
    Tick(TickCode::Final());
    ASSERT_EQ(File().tracks.size(), 1u);
    const FakeTrack& audio = File().tracks[0];
    EXPECT_EQ(audio.timeScale, 24000u);
    EXPECT_EQ(audio.sampleDuration, 1024u);
    ASSERT_EQ(File().samples.size(), 3u);
    for (const FakeSample& sample : File().samples) {
        EXPECT_EQ(sample.duration, 1024u);
    }
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(WriterTest, FinalCallWhoseFileCannotBeFinishedWholeReportsItOnce)
{
    ASSERT_TRUE(Start());
    REFERENCE_TIME stop = 0;
    QueueVideo(3, stop);
    // The loss shows when the file is closed and not while samples are written, so the covering
    // call below still succeeds.
    fake->closeLosesSamples = true;
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_TRUE(rig.events.empty()) << "nothing is lost before the file is finished";
    Tick(TickCode::Final());
    // The file counts as closed even though its finishing failed, which leaves nothing for a later
    // close to try again.
    EXPECT_TRUE(File().closed);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].code, EC_ERRORABORT);
    EXPECT_EQ(rig.events[0].param1, static_cast<LONG_PTR>(FileWriteError));
    // The owner's close after the final call has nothing more to say.
    rig.writer.CloseFile();
    EXPECT_EQ(rig.events.size(), 1u);
}

TEST_F(WriterTest, AfterAWriteFailureTheSamplesBeforeItAreInTheFinalisedFile)
{
    ASSERT_TRUE(Start("out.mp4", {.audio = true}));
    for (std::uint8_t frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(rig.Audio({frame}), S_OK);
    }
    // Counted from 0, this is the third write: frames 0 and 1 reach the file, and frames 2 and 3
    // do not.
    fake->failWriteAt = 2;
    EXPECT_FALSE(Tick(TickCode::Covering(1)));
    // The failed drain closes the file itself. No final call is made in this test.
    EXPECT_TRUE(File().closed);
    ASSERT_EQ(File().samples.size(), 2u);
    EXPECT_EQ(File().samples[1].bytes, (Bytes{1}));
    // With MP4Close as the last call, nothing is written to the file or asked of it after it is
    // finished.
    EXPECT_EQ(fake->calls.back(), "MP4Close");
}

} // namespace

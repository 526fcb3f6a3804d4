// The file's timeline as the writer gives it to the library: the order of
// the tracks and of the samples, decode times, composition offsets and edits.
#include "core/mp4_writer.h"
#include "core/sample_duration.h"

#include "tests/core/core_fixtures.h"
#include "tests/core/fake_mp4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace orvelle::test {
namespace {

// Runs the writer against a fake MP4 library and checks the tracks, samples and edits it was
// given. Start resets the rig and makes the first tick, Picture and AudioFrame deliver samples,
// covering ticks let the writer write what is ready, and the final tick writes the rest and closes
// the file. The tests make these calls themselves, with no worker thread, so they decide what has
// arrived by each tick. Times go in as 100 ns units and come out as 90 kHz ticks, 9 ticks to 1000
// units.
constexpr REFERENCE_TIME FrameTime = 400000;                                       // 25 per second, 3600 ticks
// The division drops a third of a unit, giving 213333. Even frame 93, the last one used here,
// starts just 31 units early, well under the 111 units of a tick.
constexpr REFERENCE_TIME AudioFrameTime = REFERENCE_TIME{1024} * 10000000 / 48000; // 1920 ticks
// A media time of -1 marks an edit that shows nothing for its duration; the cast gives that value
// in the library's unsigned type.
constexpr MP4Timestamp EmptyEdit = static_cast<MP4Timestamp>(-1);

// A picture whose second byte tells it apart, as the n-th delivered.
Bytes PictureBytes(int index)
{
    // Picture 0 brings the configuration, so a file's pictures have to begin with it. The index
    // must fit in one byte to keep pictures distinct; the longest test delivers 61.
    return index == 0 ? AnnexB({SpsUnit(), PpsUnit(), IdrUnit()})
                      : AnnexB({{0x41, static_cast<std::uint8_t>(index), 0x02, 0x2F}});
}

class WriterTimeline : public testing::Test {
protected:
    bool Tick(TickCode code) { return rig.writer.WriterTick(code); }

    // Can be called again after a final tick to record another file with the same rig; File then
    // finds it at the next index.
    bool Start(const char* name = "out.mp4", ConnectedTracks tracks = {.video = true, .audio = true})
    {
        rig.ResetForRun(name, tracks);
        return Tick(TickCode::First());
    }

    // Picture `index` presented `frame` frames after `firstStart`.
    void Picture(int index, int frame, REFERENCE_TIME firstStart = 0)
    {
        // The index gives the delivery order and the frame the presentation time, so the two
        // differ for reordered video: Picture(1, 4) is delivered second and runs from 1600000 to
        // 2000000.
        const REFERENCE_TIME start = firstStart + frame * FrameTime;
        ASSERT_EQ(rig.Video(PictureBytes(index), start + FrameTime, start), S_OK);
    }

    void AudioFrame(int index, REFERENCE_TIME firstStart = 0)
    {
        ASSERT_EQ(rig.Audio({0xA0, static_cast<std::uint8_t>(index)}, firstStart + index * AudioFrameTime), S_OK);
    }

    // A file that was not created makes at() throw, which fails the test instead of reading out of
    // bounds.
    const FakeFile& File(std::size_t index = 0) { return fake->files.at(index); }

    std::size_t CallIndex(const std::string& call) const
    {
        // A call that was not made gives the size of the list, which is beyond the index of any
        // recorded call.
        const auto found = std::find(fake->calls.begin(), fake->calls.end(), call);
        return static_cast<std::size_t>(found - fake->calls.begin());
    }

    // Declared before the rig, so the fake is in place while the rig is built and until after it
    // is destroyed.
    FakeMp4Scope fake;
    CoreRig rig;
};

TEST_F(WriterTimeline, VideoTrackComesFirstWhenTheAudioConfigurationArrivesFirst)
{
    ASSERT_TRUE(Start());
    for (int frame = 0; frame < 5; ++frame) {
        AudioFrame(frame);
    }
    // Audio alone could start its track now, but tracks are numbered as they are added, and video
    // is to be the first.
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_TRUE(File().tracks.empty()) << "the audio configuration waits for the video's";
    for (int picture = 0; picture < 3; ++picture) {
        Picture(picture, picture);
    }
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    Tick(TickCode::Final());

    ASSERT_EQ(File().tracks.size(), 2u);
    EXPECT_TRUE(File().tracks[0].video);
    EXPECT_FALSE(File().tracks[1].video);
    EXPECT_LT(CallIndex("MP4AddH264VideoTrack"), CallIndex("MP4AddAudioTrack"));
    // Track ids count from 1 while the tracks vector counts from 0, so id 1 is tracks[0], the
    // video.
    EXPECT_EQ(File().SamplesOf(1).size(), 3u);
    EXPECT_EQ(File().SamplesOf(2).size(), 5u);
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(WriterTimeline, AudioNoLongerWaitsForAVideoStreamThatEndedWithoutAConfiguration)
{
    ASSERT_TRUE(Start());
    for (int frame = 0; frame < 5; ++frame) {
        AudioFrame(frame);
    }
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    EXPECT_TRUE(File().tracks.empty());
    // Once video counts as ended there is nothing left to wait for, so the next tick adds audio as
    // the sole track.
    rig.writer.SetTrackEnded(EntryKind::Video, true);
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    ASSERT_EQ(File().tracks.size(), 1u);
    EXPECT_FALSE(File().tracks[0].video);
    EXPECT_EQ(File().samples.size(), 5u) << "written on that tick, without waiting for the stop";
}

TEST_F(WriterTimeline, SamplesGoInDecodeTimeOrderHoweverTheyArrived)
{
    // More pictures than the writer holds back, so that ticks write some.
    constexpr int Pictures = 40;
    // Two frames to a picture keep the tracks about equally long: 40 pictures last 144000 ticks
    // and 80 frames 153600.
    constexpr int Frames = 2 * Pictures;
    const auto video = [&](int from, int to) {
        for (int picture = from; picture < to; ++picture) {
            Picture(picture, picture);
        }
    };
    const auto audio = [&](int from, int to) {
        for (int frame = from; frame < to; ++frame) {
            AudioFrame(frame);
        }
    };
    // The same samples arrive three ways: all video before a tick and audio after it, the reverse,
    // and both in small steps with a tick after each part.
    const std::vector<std::function<void()>> arrivals = {
        [&] {
            video(0, Pictures);
            Tick(TickCode::Covering(1));
            audio(0, Frames);
        },
        [&] {
            audio(0, Frames);
            Tick(TickCode::Covering(1));
            video(0, Pictures);
        },
        [&] {
            for (int step = 0; step < Pictures; ++step) {
                audio(2 * step, 2 * step + 2);
                Tick(TickCode::Covering(1));
                video(step, step + 1);
                Tick(TickCode::Covering(1));
            }
        },
    };
    for (std::size_t run = 0; run < arrivals.size(); ++run) {
        ASSERT_TRUE(Start(("run" + std::to_string(run) + ".mp4").c_str()));
        arrivals[run]();
        Tick(TickCode::Final());
    }
    ASSERT_EQ(fake->files.size(), arrivals.size());
    // Reduces a file to its samples in the order written, with track, bytes, duration and offset,
    // so that one comparison covers both order and timing.
    const auto shape = [](const FakeFile& file) {
        std::vector<std::tuple<MP4TrackId, Bytes, MP4Duration, MP4Duration>> samples;
        for (const FakeSample& sample : file.samples) {
            samples.emplace_back(sample.track, sample.bytes, sample.duration, sample.renderingOffset);
        }
        return samples;
    };
    // Checks the reference run for all 120 samples first, as the comparisons below would also hold
    // for files that lack the same ones.
    ASSERT_EQ(File(0).samples.size(), static_cast<std::size_t>(Pictures + Frames));
    for (std::size_t run = 1; run < arrivals.size(); ++run) {
        EXPECT_EQ(shape(File(run)), shape(File(0))) << "run " << run;
        EXPECT_TRUE(File(run).tracks[0].video) << "run " << run;
    }
    // Video first at equal times: picture 0 and frame 0 at 0, frame 1 at
    // 1920 ticks, picture 1 and ... at 3600.
    EXPECT_EQ(File(0).samples[0].track, 1u);
    EXPECT_EQ(File(0).samples[1].track, 2u);
    EXPECT_EQ(File(0).samples[2].track, 2u);
    // Picture 1 at 3600 goes ahead of frame 2, which is due at 3840.
    EXPECT_EQ(File(0).samples[3].track, 1u);
}

struct StartCase {
    std::string name;
    REFERENCE_TIME videoStart;
    REFERENCE_TIME audioStart;
    // Expected edits are in ticks, unlike the starts above; an empty list means the track must get
    // no edit at all.
    std::vector<FakeEdit> videoEdits;
    std::vector<FakeEdit> audioEdits;
};

// WriterTimeline already derives from testing::Test, so the parameter comes in through the
// interface; TestWithParam would bring a second Test base.
class TrackStarts : public WriterTimeline, public testing::WithParamInterface<StartCase> {};

// Ten pictures (36000 ticks) and twenty frames (38400 ticks), the file's time
// 0 at the earlier first one.
TEST_P(TrackStarts, PutTheLaterTrackBehindAnEmptyEditOfTheDifference)
{
    const StartCase& c = GetParam();
    ASSERT_TRUE(Start());
    for (int index = 0; index < 20; ++index) {
        AudioFrame(index, c.audioStart);
        if (index < 10) {
            Picture(index, index, c.videoStart);
        }
    }
    Tick(TickCode::Final());
    ASSERT_EQ(File().tracks.size(), 2u);
    EXPECT_EQ(File().tracks[0].edits, c.videoEdits);
    EXPECT_EQ(File().tracks[1].edits, c.audioEdits);
    EXPECT_EQ(File().SamplesOf(1).front().duration, 3600u) << "the first picture lasts its own length";
    for (const FakeSample& sample : File().samples) {
        // The pictures arrive in presentation order, so a late start must show up in the edits and
        // not as composition offsets.
        EXPECT_EQ(sample.renderingOffset, 0u);
    }
    EXPECT_TRUE(rig.events.empty());
}

// A difference of 2500000 units is 250 ms, or 22500 ticks. In VideoLateBy400ms the two values of
// 36000 have different sources: the first is the 400 ms delay, the second the length of ten
// pictures. With audio before stream time zero, the audio's start becomes the file's zero and
// video gets the empty edit.
INSTANTIATE_TEST_SUITE_P(
    Offsets, TrackStarts,
    testing::Values(StartCase{"SameStart", 0, 0, {}, {}},
                    StartCase{"SameStartAfterStreamTimeZero", 30000000, 30000000, {}, {}},
                    StartCase{"AudioLateBy250ms", 0, 2500000, {}, {{EmptyEdit, 22500}, {0, 38400}}},
                    StartCase{"VideoLateBy400ms", 4000000, 0, {{EmptyEdit, 36000}, {0, 36000}}, {}},
                    StartCase{"AudioEarlierThanStreamTimeZero", 0, -2500000, {{EmptyEdit, 22500}, {0, 36000}}, {}}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(WriterTimeline, ReorderedVideoGetsCompositionOffsetsAndPresentsFromItsFirstPicture)
{
    // A pyramid of B-frames in decode order, as an encoder delivers it.
    const std::vector<int> presentations = {0, 4, 2, 1, 3, 8, 6, 5, 7};
    ASSERT_TRUE(Start("out.mp4", {.video = true}));
    for (std::size_t index = 0; index < presentations.size(); ++index) {
        // The picture delivered fourth is presented at frame 1. With even durations it would be
        // decoded at 10800 but due at 3600, so presentation has to shift by at least 7200 ticks,
        // which the edit's media time takes back.
        Picture(static_cast<int>(index), presentations[index]);
    }
    Tick(TickCode::Final());

    ASSERT_EQ(File().tracks.size(), 1u);
    const std::vector<FakeSample> samples = File().SamplesOf(1);
    ASSERT_EQ(samples.size(), presentations.size());
    const std::vector<FakeEdit>& edits = File().tracks[0].edits;
    ASSERT_EQ(edits.size(), 1u) << "one edit, from the first presented picture";
    EXPECT_EQ(edits[0].duration, 9u * 3600) << "nine pictures presented";
    // The library is given durations and no decode times, so a sample's decode time is the sum of
    // the durations before it.
    MP4Duration decode = 0;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const auto offset = static_cast<std::int64_t>(samples[index].renderingOffset);
        EXPECT_GE(offset, 0) << "no picture is decoded after it is presented, " << index;
        // Decode time plus offset is the place in the media, and taking off the edit's media time
        // gives the place in the file. The second picture must land on 4 * 3600 = 14400.
        EXPECT_EQ(static_cast<std::int64_t>(decode) + offset - static_cast<std::int64_t>(edits[0].mediaTime),
                  presentations[index] * 3600)
            << "presented at its time, " << index;
        // A duration of zero would give two pictures the same decode time.
        EXPECT_GT(samples[index].duration, 0u) << index;
        decode += samples[index].duration;
    }
    EXPECT_EQ(samples.front().renderingOffset, edits[0].mediaTime) << "the first picture is presented first";
}

// The edits reach the library once both tracks' first times are known,
// before the first second of samples is written (the library's first
// fragment), so that a recording cut short plays in sync; the close gives
// them their lengths.
TEST_F(WriterTimeline, EditsComeBeforeTheFirstSecondOfSamples)
{
    constexpr int Pictures = 50;
    constexpr int Frames = 94;
    constexpr REFERENCE_TIME AudioLate = 2500000; // 250 ms
    ASSERT_TRUE(Start());
    for (int step = 0; step < Pictures; ++step) {
        Picture(step, step);
        // Integer division spreads 94 frames over 50 steps: step 0 delivers frame 0, step 1 frames
        // 1 and 2, and the last step ends exactly at 94.
        for (int frame = step * Frames / Pictures; frame < (step + 1) * Frames / Pictures; ++frame) {
            AudioFrame(frame, AudioLate);
        }
        ASSERT_TRUE(Tick(TickCode::Covering(1)));
    }
    // Samples decoded in the first second: 25 pictures, and the frames from
    // 250 ms on.
    constexpr std::size_t FirstSecond = 25 + (90000 - 22500) / 1920;
    ASSERT_FALSE(File().tracks.at(1).edits.empty()) << "the audio's place is known before the stop";
    EXPECT_LE(File().tracks[1].samplesBeforeEdits, FirstSecond);
    Tick(TickCode::Final());
    // Video starts at the file's zero and is not reordered, so it needs no edit.
    EXPECT_TRUE(File().tracks[0].edits.empty());
    EXPECT_EQ(File().tracks[1].edits, (std::vector<FakeEdit>{{EmptyEdit, 22500}, {0, Frames * 1920}}));
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(WriterTimeline, ReorderedVideoGetsItsEditOnceItsFirstPresentedPictureIsKnown)
{
    const std::vector<int> presentations = {0, 4, 2, 1, 3, 8, 6, 5, 7};
    ASSERT_TRUE(Start("out.mp4", {.video = true}));
    for (int gop = 0; gop < 4; ++gop) {
        for (std::size_t index = 0; index < presentations.size(); ++index) {
            // The index runs on across the groups, so the parameter sets come once, with picture
            // 0. In the second group, picture 10 is presented at frame 13.
            Picture(static_cast<int>(gop * presentations.size() + index),
                    gop * static_cast<int>(presentations.size()) + presentations[index]);
        }
        ASSERT_TRUE(Tick(TickCode::Covering(1)));
    }
    ASSERT_EQ(File().tracks.at(0).edits.size(), 1u);
    // The reorder limit (16, for an SPS that does not say) and one.
    EXPECT_LE(File().tracks[0].samplesBeforeEdits, 17u);
    // Copied before the final tick, so that the media time given early can be compared with the
    // one left after the close.
    const FakeEdit first = File().tracks[0].edits[0];
    Tick(TickCode::Final());
    ASSERT_EQ(File().tracks[0].edits.size(), 1u);
    EXPECT_EQ(File().tracks[0].edits[0].mediaTime, first.mediaTime) << "where it was given";
    EXPECT_EQ(File().tracks[0].edits[0].duration, 36u * 3600);
}

// Rates whose frames are no whole number of ticks: the edit lasts as long as
// the pictures are presented, as long as the media, and no tick longer.
class FractionalRates : public WriterTimeline, public testing::WithParamInterface<int> {};

// At 60000 / 1001 a picture lasts 1501.5 ticks, at 24000 / 1001 it lasts 3753.75. Start times are
// cut to whole units as well: frame 1 of the faster rate starts at 166833.
TEST_P(FractionalRates, GiveEditsAsLongAsTheirMedia)
{
    // GetParam() * 1000 / 1001 frames a second, each start to the unit below.
    const auto startOf = [](std::int64_t frame) { return frame * 10'000'000 * 1001 / (GetParam() * 1000); };
    // I0, then pyramids of three B-frames: P4 B2 b1 b3, P8 B6 b5 b7, ...
    std::vector<std::int64_t> presentations{0};
    for (std::int64_t group = 0; group < 15; ++group) {
        for (const std::int64_t frame : {4, 2, 1, 3}) {
            // Group 1 adds 8, 6, 5 and 7. After 15 groups the frames 0 to 60 have each appeared
            // once, with no gap that could lengthen the edit.
            presentations.push_back(4 * group + frame);
        }
    }
    ASSERT_TRUE(Start("out.mp4", {.video = true}));
    for (std::size_t index = 0; index < presentations.size(); ++index) {
        const REFERENCE_TIME start = startOf(presentations[index]);
        // The stop time is the next presented frame's start, cut the same way, so pictures meet
        // without gap or overlap.
        ASSERT_EQ(rig.Video(PictureBytes(static_cast<int>(index)), startOf(presentations[index] + 1), start), S_OK);
    }
    Tick(TickCode::Final());

    const std::vector<FakeSample> samples = File().SamplesOf(1);
    ASSERT_EQ(samples.size(), presentations.size());
    MP4Duration media = 0;
    for (const FakeSample& sample : samples) {
        // Rounding each length by itself would drift: 61 pictures of 1502 ticks make 91622, while
        // 61 times 1501.5 is 91591.5. The sum must match the rounded end time instead.
        media += sample.duration;
    }
    const std::vector<FakeEdit>& edits = File().tracks[0].edits;
    ASSERT_EQ(edits.size(), 1u);
    const auto presented =
        static_cast<MP4Duration>(To90kHzTicks(startOf(static_cast<std::int64_t>(presentations.size()))));
    EXPECT_EQ(edits[0].duration, presented);
    EXPECT_EQ(media, presented);
}

INSTANTIATE_TEST_SUITE_P(Rates, FractionalRates, testing::Values(60, 24), [](const testing::TestParamInfo<int>& info) {
    return std::to_string(info.param) + "000over1001";
});

TEST_F(WriterTimeline, FinalCallWritesThePicturesHeldForTheirDecodeTimes)
{
    ASSERT_TRUE(Start("out.mp4", {.video = true}));
    for (int picture = 0; picture < 10; ++picture) {
        Picture(picture, picture);
    }
    ASSERT_TRUE(Tick(TickCode::Covering(1)));
    // Taken before the final tick, to show that it is the final tick that releases the pictures
    // still held.
    const std::size_t writtenBeforeStop = File().samples.size();
    EXPECT_LT(writtenBeforeStop, 10u) << "pictures wait until their decode times are known";
    Tick(TickCode::Final());
    ASSERT_EQ(File().samples.size(), 10u);
    for (int picture = 0; picture < 10; ++picture) {
        // Bytes 0 to 3 are the length and byte 4 the unit's header, so byte 5 is the picture's
        // index, or 0x88 in the first picture. It also shows that picture 0 is stored without its
        // parameter sets in front.
        EXPECT_EQ(File().samples[static_cast<std::size_t>(picture)].bytes[5], picture == 0 ? 0x88 : picture)
            << "in decode order, " << picture;
    }
}

TEST_F(WriterTimeline, EditsTheLibraryRefusesAreReported)
{
    ASSERT_TRUE(Start());
    for (int index = 0; index < 4; ++index) {
        // Starting video one frame after audio forces an empty edit; with equal starts there would
        // be no edit for the library to refuse.
        Picture(index, index, FrameTime);
        AudioFrame(index);
    }
    fake->failEdit = true;
    Tick(TickCode::Final());
    // The refused edit must not keep the file from being closed, and it is reported as one event.
    EXPECT_TRUE(File().closed);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].param1, static_cast<LONG_PTR>(FileWriteError));
}

} // namespace
} // namespace orvelle::test

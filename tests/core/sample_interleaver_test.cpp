/*
 * Checks the merging of a video and an audio stream into one sequence by decode time, when either
 * may arrive late, end or stall. Samples go in through Add, and WriteDue takes out whatever the
 * interleaver says is due, so the list of written samples shows both the order and the moment of
 * release. Reset names the connected tracks and has to come before the first Add. The order holds
 * because a sample waits until the other track can no longer bring one that belongs before it.
 */
#include "core/sample_interleaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvelle::EntryKind;
using orvelle::MuxEntry;
using orvelle::SampleInterleaver;

// A sample told apart by its kind and its decode time.
using Written = std::pair<EntryKind, std::int64_t>;

// One byte of data is enough, since the tests tell samples apart by kind and time; the returned
// entry owns its buffer.
MuxEntry Sample(EntryKind kind, std::int64_t decodeTime)
{
    MuxEntry sample{.kind = kind, .data = orvelle::AllocateEntryData(1), .size = 1};
    sample.decodeTime = decodeTime;
    return sample;
}

// Take is called only for the kind NextDue has just named, and the loop ends when it names none.
// With `everything` set, samples that would still wait for the other track are released too.
void WriteDue(SampleInterleaver& interleaver, std::vector<Written>& written, bool everything = false)
{
    while (const auto kind = interleaver.NextDue(everything)) {
        const MuxEntry sample = interleaver.Take(*kind);
        written.emplace_back(sample.kind, sample.decodeTime);
    }
}

// 25 pictures of 3600 ticks and 48 kHz frames of 1920 ticks: a second of each.
std::vector<Written> Streams()
{
    std::vector<Written> samples;
    for (std::int64_t picture = 0; picture < 25; ++picture) {
        samples.emplace_back(EntryKind::Video, picture * 3600);
    }
    // Frame 46 at 88320 ends up behind the last picture at 86400. Both streams have a sample at 0,
    // 28800, 57600 and 86400 (picture 8 and frame 15 meet at 28800), so the rule for equal times
    // is tried beyond the start.
    for (std::int64_t frame = 0; frame < 47; ++frame) {
        samples.emplace_back(EntryKind::Audio, frame * 1920);
    }
    return samples;
}

// The order by decode time, video first at equal times.
std::vector<Written> Merged(std::vector<Written> samples)
{
    std::stable_sort(samples.begin(), samples.end(), [](const Written& a, const Written& b) {
        return a.second != b.second ? a.second < b.second : a.first == EntryKind::Video && b.first == EntryKind::Audio;
    });
    return samples;
}

TEST(SampleInterleaver, WritesInDecodeTimeOrderWhateverTheArrivalOrder)
{
    const std::vector<Written> streams = Streams();
    std::vector<Written> video;
    std::vector<Written> audio;
    for (const Written& sample : streams) {
        (sample.first == EntryKind::Video ? video : audio).push_back(sample);
    }
    // A fixed seed gives the same arrival orders on each run, so a failing one can be repeated by
    // its number.
    std::mt19937 random(21);
    for (int arrival = 0; arrival < 20; ++arrival) {
        // Each stream in its own order; which one comes next is chance,
        // but for the first two runs: all video first, all audio first.
        std::vector<Written> arriving;
        std::size_t v = 0;
        std::size_t a = 0;
        while (v < video.size() || a < audio.size()) {
            // An exhausted stream leaves the choice to the other. With both left, arrival 0 takes
            // video, arrival 1 takes audio, and the later ones toss a coin.
            const bool takeVideo =
                a == audio.size() || (v < video.size() && (arrival == 0 || (arrival > 1 && random() % 2 == 0)));
            arriving.push_back(takeVideo ? video[v++] : audio[a++]);
        }
        SampleInterleaver interleaver;
        interleaver.Reset({.video = true, .audio = true});
        std::vector<Written> written;
        for (const Written& sample : arriving) {
            interleaver.Add(Sample(sample.first, sample.second));
            // Taking samples out after each Add makes the interleaver decide on what it has seen
            // so far; one drain at the end would not show a sample released too early.
            WriteDue(interleaver, written);
        }
        // Without the ends the last samples would stay held: audio at 88320 waits for a picture
        // past it that does not come.
        interleaver.SetEnded(EntryKind::Video, true);
        interleaver.SetEnded(EntryKind::Audio, true);
        WriteDue(interleaver, written);
        EXPECT_TRUE(interleaver.IsEmpty());
        EXPECT_EQ(written, Merged(streams)) << "arrival order " << arrival;
    }
}

// The tie rule makes the waiting lopsided. A picture may go once audio is held at its time or
// later, but audio needs a picture strictly later, because one at the same time would have to go
// before it.
TEST(SampleInterleaver, AudioWaitsForVideoPastItsTimeAndVideoOnlyUpToIt)
{
    SampleInterleaver interleaver;
    interleaver.Reset({.video = true, .audio = true});
    std::vector<Written> written;
    interleaver.Add(Sample(EntryKind::Audio, 0));
    WriteDue(interleaver, written);
    EXPECT_TRUE(written.empty()) << "video may yet come at 0";
    interleaver.Add(Sample(EntryKind::Video, 0));
    WriteDue(interleaver, written);
    EXPECT_EQ(written, (std::vector<Written>{{EntryKind::Video, 0}})) << "audio at 0 waits for video past 0";
    // This releases the audio at 0 but is held itself, since the next audio may come before 3600.
    interleaver.Add(Sample(EntryKind::Video, 3600));
    WriteDue(interleaver, written);
    EXPECT_EQ(written, (std::vector<Written>{{EntryKind::Video, 0}, {EntryKind::Audio, 0}}));
    interleaver.Add(Sample(EntryKind::Audio, 3600));
    WriteDue(interleaver, written);
    EXPECT_EQ(written.back(), (Written{EntryKind::Video, 3600})) << "video goes first at equal times";
}

TEST(SampleInterleaver, TrackThatIsNotConnectedOrHasEndedIsNotWaitedFor)
{
    SampleInterleaver videoOnly;
    // Audio is left out and so counts as not connected; the picture goes out at once.
    videoOnly.Reset({.video = true});
    std::vector<Written> written;
    videoOnly.Add(Sample(EntryKind::Video, 0));
    WriteDue(videoOnly, written);
    EXPECT_EQ(written.size(), 1u);

    SampleInterleaver both;
    both.Reset({.video = true, .audio = true});
    written.clear();
    both.Add(Sample(EntryKind::Video, 0));
    WriteDue(both, written);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(both.IsAwaited(EntryKind::Audio));
    both.SetEnded(EntryKind::Audio, true);
    EXPECT_FALSE(both.IsAwaited(EntryKind::Audio));
    WriteDue(both, written);
    EXPECT_EQ(written.size(), 1u);

    // A stream that goes on after a flush is waited for again.
    both.SetEnded(EntryKind::Audio, false);
    both.Add(Sample(EntryKind::Video, 3600));
    WriteDue(both, written);
    EXPECT_EQ(written.size(), 1u);
}

TEST(SampleInterleaver, TrackFarAheadOfAStalledOneIsWrittenWithoutWaiting)
{
    SampleInterleaver interleaver;
    interleaver.Reset({.video = true, .audio = true});
    std::vector<Written> written;
    std::int64_t time = 0;
    // Leaves `time` at the first multiple of 3600 past StallTicks, not yet added.
    for (; time <= SampleInterleaver::StallTicks; time += 3600) {
        interleaver.Add(Sample(EntryKind::Video, time));
        WriteDue(interleaver, written);
    }
    EXPECT_TRUE(written.empty()) << "up to the bound, the audio is waited for";
    interleaver.Add(Sample(EntryKind::Video, time));
    WriteDue(interleaver, written);
    // Exactly one goes: the span from the oldest to the newest held picture is now over the bound,
    // and once the picture at 0 is gone it starts at 3600 and is within it again.
    ASSERT_EQ(written.size(), 1u) << "past it, no longer";
    EXPECT_EQ(written[0], (Written{EntryKind::Video, 0}));
}

TEST(SampleInterleaver, EverythingHeldGoesOutInOrderAtTheEnd)
{
    SampleInterleaver interleaver;
    interleaver.Reset({.video = true, .audio = true});
    for (const std::int64_t time : {0, 3600, 7200}) {
        interleaver.Add(Sample(EntryKind::Video, time));
    }
    for (const std::int64_t time : {1920, 3840}) {
        interleaver.Add(Sample(EntryKind::Audio, time));
    }
    std::vector<Written> written;
    // Neither track has ended, so without the flag the picture at 7200 would stay, with no audio
    // held at or after it. The four before it would be due anyway.
    WriteDue(interleaver, written, true);
    EXPECT_EQ(written, (std::vector<Written>{{EntryKind::Video, 0},
                                             {EntryKind::Audio, 1920},
                                             {EntryKind::Video, 3600},
                                             {EntryKind::Audio, 3840},
                                             {EntryKind::Video, 7200}}));
    // Still held when Reset comes, which has to drop it so that nothing of one run gets into the
    // next.
    interleaver.Add(Sample(EntryKind::Audio, 5760));
    interleaver.Reset({.video = true, .audio = true});
    EXPECT_TRUE(interleaver.IsEmpty());
}

} // namespace

/*
 * Runs the writer as it works in a recording, with one thread delivering video, one delivering
 * audio and one ticking the writer, and checks that no sample is lost, doubled or moved within its
 * stream. Each sample carries its frame number in its bytes, which is read back from the fake
 * file. The streams are joined before the worker is told to finish, so its final tick comes after
 * the last sample has been delivered.
 */
#include "core/mp4_writer.h"

#include "tests/core/core_fixtures.h"
#include "tests/core/fake_mp4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using orvelle::TickCode;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::CoreRig;
using orvelle::test::FakeMp4Scope;
using orvelle::test::FakeSample;
using orvelle::test::IdrUnit;
using orvelle::test::PpsUnit;
using orvelle::test::SliceUnit;
using orvelle::test::SpsUnit;

// A frame's number in two 7-bit pieces with the top bit set: no zero bytes,
// so no start codes.
Bytes Numbered(int frame)
{
    // Low piece first: 300 = 2 * 128 + 44 becomes 0xAC, 0x82. Two pieces hold numbers up to 16383.
    return {static_cast<BYTE>((frame & 0x7F) | 0x80), static_cast<BYTE>(((frame >> 7) & 0x7F) | 0x80)};
}

// Undoes Numbered at `offset` in each sample; at() throws if a sample is too short to hold its
// number.
std::vector<int> FrameNumbers(const std::vector<FakeSample>& samples, std::size_t offset)
{
    std::vector<int> numbers;
    for (const FakeSample& sample : samples) {
        numbers.push_back((sample.bytes.at(offset) & 0x7F) | ((sample.bytes.at(offset + 1) & 0x7F) << 7));
    }
    return numbers;
}

TEST(WriterConcurrency, TwoStreamsAndTheWorkerLoseNothingAndKeepEachStreamsOrder)
{
    FakeMp4Scope fake;
    CoreRig rig;
    constexpr int frames = 1500;
    rig.ResetForRun("out.mp4");

    std::atomic<bool> producing{true};
    std::thread worker([&] {
        bool goOn = rig.writer.WriterTick(TickCode::First());
        while (goOn && producing.load()) {
            goOn = rig.writer.WriterTick(TickCode::Covering(1));
            std::this_thread::yield();
        }
        // Called even if a tick has returned false, and only after `producing` was seen false
        // otherwise, so it picks up what arrived since the last regular tick.
        rig.writer.WriterTick(TickCode::Final());
    });
    std::thread video([&] {
        ASSERT_EQ(rig.Video(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 400000), S_OK);
        for (int frame = 0; frame < frames; ++frame) {
            const Bytes number = Numbered(frame);
            const REFERENCE_TIME start = 400000 + frame * 400000LL;
            // The number follows the slice header byte, and the closing 0x11 keeps the unit from
            // ending in a part of it.
            ASSERT_EQ(rig.Video(AnnexB({{0x41, number[0], number[1], 0x11}}), start + 400000, start), S_OK);
        }
    });
    std::thread audio([&] {
        for (int frame = 0; frame < frames; ++frame) {
            ASSERT_EQ(rig.Audio(Numbered(frame)), S_OK);
        }
    });
    video.join();
    audio.join();
    producing = false;
    worker.join();

    ASSERT_EQ(fake->files.size(), 1u);
    const orvelle::test::FakeFile& file = fake->files[0];
    EXPECT_TRUE(file.closed);
    ASSERT_EQ(file.tracks.size(), 2u);
    std::vector<int> expected(frames);
    for (int frame = 0; frame < frames; ++frame) {
        expected[static_cast<std::size_t>(frame)] = frame;
    }
    // Neither stream waits for the other here, so the audio may run past
    // the writer's stall bound before the video's configuration comes, and
    // make the first track.
    const MP4TrackId videoTrack = file.tracks[0].video ? 1 : 2;
    // The two track ids are 1 and 2, so the other one is 3 minus the video's.
    const MP4TrackId audioTrack = 3 - videoTrack;
    std::vector<FakeSample> videoSamples = file.SamplesOf(videoTrack);
    ASSERT_EQ(videoSamples.size(), static_cast<std::size_t>(frames) + 1);
    videoSamples.erase(videoSamples.begin()); // the IDR unit
    // The number starts at 5, behind a four-byte length and the unit's header byte; audio is
    // stored bare, so its number starts at 0.
    EXPECT_EQ(FrameNumbers(videoSamples, 5), expected);
    EXPECT_EQ(FrameNumbers(file.SamplesOf(audioTrack), 0), expected);
    EXPECT_TRUE(rig.events.empty());
}

} // namespace

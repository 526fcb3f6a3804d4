// A recording through the filter onto a disk that fills up, on a small
// file system made for the test (a tmpfs, which needs root; skipped with a
// message elsewhere). The full disk is reported once with EC_ERRORABORT
// 0x80040302, the file is finished and plays (ffprobe reads it, ffmpeg
// decodes it without a word), and after Stop the same filter records the
// next file, on another disk, whole.
#include "tests/filter/filter_fixtures.h"
#include "tests/reliability/stepped_clock.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/mp4_library.h"
#include "tests/support/readers.h"
#include "tests/support/recorded_file.h"
#include "tests/support/small_file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

constexpr H264Options VideoOptions{
    .width = 128, .height = 96, .framesPerSecond = 25, .frames = 50, .keyFrameInterval = 25};
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2000};
constexpr REFERENCE_TIME VideoFrame = UnitsPerSecond / VideoOptions.framesPerSecond;
constexpr REFERENCE_TIME AudioFrame = 1024 * UnitsPerSecond / AudioOptions.sampleRate;
// Filler that decoders skip makes each picture this large, so that a few
// megabytes fill up in a couple of seconds of video.
constexpr std::size_t PictureBytes = 24 * 1024;
constexpr std::size_t AudioPerPicture = 2; // about 47 audio frames to 25 pictures

// The encoder's pictures, each padded with filler to PictureBytes.
const std::vector<Bytes>& Pictures()
{
    static const std::vector<Bytes> pictures = [] {
        std::vector<Bytes> padded = EncodedVideoOf(VideoOptions).samples;
        for (Bytes& picture : padded) {
            if (picture.size() + 5 < PictureBytes) {
                picture.insert(picture.end(), {0x00, 0x00, 0x00, 0x01, 0x0C});
                picture.resize(PictureBytes, 0xFF);
            }
        }
        return padded;
    }();
    return pictures;
}

const std::vector<Bytes>& AudioFrames()
{
    return EncodedAudioOf(AudioOptions).samples;
}

// What another libmp4v2 does not do, so that these checks need the bundled one.
constexpr const char* NeedsTheBundledLibrary =
    "needs the bundled MP4 library, which gives back the samples that a full disk cannot hold along with "
    "the index and says so when the file is closed; another libmp4v2 is linked";

struct Delivered {
    std::size_t pictures = 0;
    std::size_t audioFrames = 0;
    std::size_t refused = 0; // answered S_FALSE: dropped after the writer failed
};

class DiskFullRecording : public LiveObjectsBalanced {
protected:
    DiskFullRecording()
    {
        filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
        const auto& config = EncodedAudioOf(AudioOptions).adts.audioSpecificConfig;
        EXPECT_EQ(video.ConnectTo(filter.Pin(0), H264Type(VideoFrame, VideoOptions.width, VideoOptions.height)), S_OK);
        EXPECT_EQ(audio.ConnectTo(filter.Pin(1),
                                  AacType(AudioOptions.sampleRate, AudioOptions.channels, {config[0], config[1]})),
                  S_OK);
    }
    ~DiskFullRecording() override
    {
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
    }

    bool Failed() const { return graph.CountOf(EC_ERRORABORT) > 0; }

    // Both streams from the start, the worker writing after every fifth
    // picture, until the next picture would take the bytes handed over past
    // `budget`; audio frames fill what is left of it. Then the ends of the
    // streams and Stop.
    Delivered Record(const std::filesystem::path& path, std::uint64_t budget)
    {
        Delivered delivered;
        EXPECT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
        EXPECT_EQ(video.Commit(), S_OK);
        EXPECT_EQ(audio.Commit(), S_OK);
        EXPECT_EQ(filter->Run(0), S_OK);
        const auto failed = [this] { return Failed(); };
        EXPECT_TRUE(clock.AwaitWaiting(failed));
        const std::vector<Bytes>& pictures = Pictures();
        const std::vector<Bytes>& audioFrames = AudioFrames();
        std::uint64_t handedOver = 0;
        std::size_t audioIndex = 0;
        const auto deliverAudio = [&] {
            const Bytes& frame = audioFrames[audioIndex % audioFrames.size()];
            if (handedOver + frame.size() > budget) {
                return false;
            }
            const auto start = static_cast<REFERENCE_TIME>(audioIndex++) * AudioFrame;
            Count(audio.Deliver(frame, start, start + AudioFrame), delivered.audioFrames, delivered);
            handedOver += frame.size();
            return true;
        };
        for (std::size_t index = 0;; ++index) {
            const Bytes& picture = pictures[index % pictures.size()];
            if (handedOver + picture.size() > budget) {
                break;
            }
            const auto frame = static_cast<REFERENCE_TIME>(index);
            Count(video.Deliver(picture, frame * VideoFrame, (frame + 1) * VideoFrame), delivered.pictures, delivered);
            handedOver += picture.size();
            for (std::size_t part = 0; part < AudioPerPicture && deliverAudio(); ++part) {
            }
            if (index % 5 == 4) {
                EXPECT_TRUE(clock.Step(failed));
            }
        }
        while (deliverAudio()) {
        }
        EXPECT_EQ(video.SendEndOfStream(), S_OK);
        EXPECT_EQ(audio.SendEndOfStream(), S_OK);
        EXPECT_EQ(filter->Stop(), S_OK);
        return delivered;
    }

    // Until the writer fails every sample is taken; after that each is
    // dropped with S_FALSE.
    void Count(HRESULT answer, std::size_t& taken, Delivered& delivered) const
    {
        EXPECT_TRUE(answer == S_OK || (answer == S_FALSE && Failed())) << std::hex << answer;
        (answer == S_OK ? taken : delivered.refused) += 1;
    }

    std::vector<LONG_PTR> Errors() const
    {
        std::vector<LONG_PTR> reasons;
        for (const PostedEvent& event : graph.Events()) {
            if (event.code == EC_ERRORABORT) {
                reasons.push_back(event.param1);
            }
        }
        return reasons;
    }

    // The file is finished and plays: our reader and ffprobe find the same
    // samples, and ffmpeg decodes them all without a word.
    static RecordedFile ExpectPlayable(const std::filesystem::path& path)
    {
        const RecordedFile recorded = ReadRecordedFile(path);
        EXPECT_TRUE(recorded.readable) << recorded.problem;
        const ProbedFile probed = Probe(path);
        EXPECT_EQ(probed.streams.size(), 2u);
        for (const ProbedStream& stream : probed.streams) {
            const bool isVideo = stream.codecType == "video";
            EXPECT_EQ(stream.readFrames,
                      static_cast<std::int64_t>(isVideo ? recorded.videoSamples : recorded.audioSamples))
                << stream.codecType;
        }
        EXPECT_EQ(DecodeErrors(path), "");
        return recorded;
    }

    ComApartment apartment;
    RecordingGraph graph;
    SteppedClock clock;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter{clock};
};

TEST_F(DiskFullRecording, IsReportedOnceKeepsAPlayableFileAndTheNextFileIsWhole)
{
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsTheBundledLibrary;
    }
    SmallFileSystem disk(3 * 1024 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    const Delivered full = Record(disk.Path() / "full.mp4", 6'000'000);
    EXPECT_EQ(Errors(), std::vector<LONG_PTR>{FileWriteError});
    EXPECT_GT(full.refused, 0u) << "the disk never filled up";
    const RecordedFile kept = ExpectPlayable(disk.Path() / "full.mp4");
    // A full disk costs the end of the recording, not all of it.
    EXPECT_GT(kept.videoSamples, 50u);
    EXPECT_LT(kept.videoSamples, full.pictures);

    graph.Clear();
    const std::filesystem::path next = FreshOutputPath("after-full-disk.mp4");
    const Delivered whole = Record(next, 1'500'000);
    EXPECT_EQ(Errors(), std::vector<LONG_PTR>{});
    EXPECT_EQ(whole.refused, 0u);
    const RecordedFile recorded = ExpectPlayable(next);
    EXPECT_EQ(recorded.videoSamples, whole.pictures);
    EXPECT_EQ(recorded.audioSamples, whole.audioFrames);
}

TEST_F(DiskFullRecording, ThatOnlyTheFinishedFileWouldOverfillIsReportedToo)
{
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsTheBundledLibrary;
    }
    SmallFileSystem disk(3 * 1024 * 1024 / 2);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    // Every write goes through the I/O buffer (1 MiB) while the disk has
    // room, and all the samples' bytes would fit (the file's header takes
    // 48 bytes); the index, some kilobytes, does not fit after them.
    const Delivered delivered = Record(disk.Path() / "nearly-full.mp4", disk.FreeBytes() - 48 - 1024);
    EXPECT_EQ(delivered.refused, 0u);
    const RecordedFile kept = ExpectPlayable(disk.Path() / "nearly-full.mp4");
    EXPECT_LT(kept.videoSamples, delivered.pictures) << "the disk was meant to be too small for the end";
    EXPECT_EQ(Errors(), std::vector<LONG_PTR>{FileWriteError}) << "samples were given back unreported";
}

} // namespace
} // namespace orvelle::test

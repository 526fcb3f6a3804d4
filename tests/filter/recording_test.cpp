// Whole recordings through the filter inside the process: encoder output made
// at test time, delivered from two streaming threads in samples from the
// input pins' allocators, ended, completed and stopped as a graph would, then
// read back by ffprobe, ffmpeg and mp4box.js.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/media.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace orvelle::test {
namespace {

constexpr H264Options VideoOptions{.width = 320, .height = 240, .framesPerSecond = 25, .frames = 50,
                                   .keyFrameInterval = 25};
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2000};
constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / VideoOptions.framesPerSecond;

// One access unit's NAL units behind the start codes the encoder gave them.
ByteVector AnnexBOf(const AccessUnit& unit)
{
    ByteVector bytes;
    for (const NalUnit& nal : unit.nalUnits) {
        bytes.insert(bytes.end(), static_cast<std::size_t>(nal.startCodeLength - 1), 0x00);
        bytes.push_back(0x01);
        bytes.insert(bytes.end(), nal.bytes.begin(), nal.bytes.end());
    }
    return bytes;
}

struct Inputs {
    std::vector<ByteVector> videoSamples;
    std::vector<bool> keyFrames;
    ByteVector audioStream;
    AdtsFrames audio;
};

// Which pin carries which stream.
struct Layout {
    const char* name;
    int videoPin;
    int audioPin;
};

class FilterRecording : public LiveObjectsBalanced, public testing::WithParamInterface<Layout> {
protected:
    static void SetUpTestSuite()
    {
        inputs = new Inputs;
        const ByteVector stream = ReadFileBytes(H264Stream(VideoOptions));
        for (const AccessUnit& unit : SplitAccessUnits(stream)) {
            inputs->videoSamples.push_back(AnnexBOf(unit));
            inputs->keyFrames.push_back(unit.IsIdr());
        }
        inputs->audioStream = ReadFileBytes(AdtsStream(AudioOptions));
        inputs->audio = SplitAdts(inputs->audioStream);
    }

    static void TearDownTestSuite() { delete inputs; }

    FilterRecording() { filter->JoinFilterGraph(&graph, OLESTR("Muxer")); }
    ~FilterRecording() override { filter->JoinFilterGraph(nullptr, nullptr); }

    static LONG LargestVideoSample()
    {
        std::size_t largest = 0;
        for (const ByteVector& sample : inputs->videoSamples) {
            largest = std::max(largest, sample.size());
        }
        return static_cast<LONG>(largest);
    }

    void StreamVideo()
    {
        REFERENCE_TIME start = 0;
        for (const ByteVector& sample : inputs->videoSamples) {
            ASSERT_EQ(video.Deliver(sample, start, start + FrameDuration), S_OK);
            start += FrameDuration;
        }
        EXPECT_EQ(video.SendEndOfStream(), S_OK);
    }

    void StreamAudio()
    {
        const REFERENCE_TIME frameDuration = 1024 * UnitsPerSecond / inputs->audio.sampleRate;
        REFERENCE_TIME start = 0;
        for (const std::span<const uint8_t> frame : inputs->audio.frames) {
            ASSERT_EQ(audio.Deliver(frame, start, start + frameDuration), S_OK);
            start += frameDuration;
        }
        EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    }

    static Inputs* inputs;
    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter;
};

Inputs* FilterRecording::inputs = nullptr;

TEST_P(FilterRecording, EveryDeliveredSampleIsInAFileThatDecodesCleanly)
{
    const Layout& layout = GetParam();
    const auto& config = inputs->audio.audioSpecificConfig;
    ASSERT_EQ(video.ConnectTo(filter.Pin(layout.videoPin), H264Type(FrameDuration, VideoOptions.width,
                                                                     -VideoOptions.height),
                              LargestVideoSample()),
              S_OK);
    ASSERT_EQ(audio.ConnectTo(filter.Pin(layout.audioPin),
                              AacType(inputs->audio.sampleRate, static_cast<WORD>(inputs->audio.channels),
                                      {config[0], config[1]}),
                              4096),
              S_OK);
    const std::filesystem::path path = OutputDirectory("filter") / (std::string(layout.name) + ".mp4");
    std::filesystem::remove(path);
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);

    ASSERT_EQ(filter->Run(0), S_OK);
    std::thread videoThread([this] { StreamVideo(); });
    std::thread audioThread([this] { StreamAudio(); });
    videoThread.join();
    audioThread.join();
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE));
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 1);
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);

    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 2u);
    const int videoIndex = probed.streams[0].codecType == "video" ? 0 : 1;
    const ProbedStream& videoStream = probed.streams[static_cast<std::size_t>(videoIndex)];
    const ProbedStream& audioStream = probed.streams[static_cast<std::size_t>(1 - videoIndex)];
    const auto units = static_cast<std::int64_t>(inputs->videoSamples.size());
    const auto frames = static_cast<std::int64_t>(inputs->audio.frames.size());
    EXPECT_EQ(videoStream.codecName, "h264");
    EXPECT_EQ(videoStream.width, VideoOptions.width);
    EXPECT_EQ(videoStream.height, VideoOptions.height);
    EXPECT_EQ(videoStream.frames, units);
    EXPECT_EQ(videoStream.readFrames, units);
    EXPECT_NEAR(videoStream.seconds, 2.0, 0.001);
    EXPECT_EQ(audioStream.codecName, "aac");
    EXPECT_EQ(audioStream.sampleRate, AudioOptions.sampleRate);
    EXPECT_EQ(audioStream.channels, AudioOptions.channels);
    EXPECT_EQ(audioStream.frames, frames);
    EXPECT_EQ(audioStream.readFrames, frames);
    EXPECT_EQ(DecodeErrors(path), "");

    const std::vector<ProbedPacket> packets = ProbePackets(path, videoIndex);
    ASSERT_EQ(packets.size(), inputs->keyFrames.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].key, inputs->keyFrames[i]) << i;
    }

    const ParsedMovie movie = ParseWithMp4BoxJs(path);
    EXPECT_EQ(movie.timescale, 90000u);
    ASSERT_EQ(movie.tracks.size(), 2u);
    for (const ParsedTrack& track : movie.tracks) {
        const bool isVideo = track.codec.rfind("avc1", 0) == 0;
        EXPECT_EQ(track.samples, isVideo ? inputs->videoSamples.size() : inputs->audio.frames.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Pins, FilterRecording,
                         testing::Values(Layout{"VideoOnPin1", 0, 1}, Layout{"VideoOnPin2", 1, 0}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

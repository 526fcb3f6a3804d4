// Whole recordings through the filter inside the process: encoder output made
// at test time, delivered from two streaming threads in samples from the
// input pins' allocators, ended, completed and stopped as a graph would, then
// read back by ffprobe, ffmpeg and mp4box.js.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/recording_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// Records a two-second video and audio pair through the muxer and has the finished file checked
// against the options it was encoded with. The encoded input is fetched once for the suite; each
// case then connects the two upstream pins, names the output, and lets one thread per stream
// deliver its samples and end the stream. The case runs twice with the streams on swapped pins, so
// nothing may depend on which pin carries video.
constexpr H264Options VideoOptions{
    .width = 320, .height = 240, .framesPerSecond = 25, .frames = 50, .keyFrameInterval = 25};
// As long as the video: 50 frames at 25 a second are also 2000 milliseconds.
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2000};
constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / VideoOptions.framesPerSecond;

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
        // Only addresses are kept, so what these functions return must outlive the suite.
        videoInput = &EncodedVideoOf(VideoOptions);
        audioInput = &EncodedAudioOf(AudioOptions);
    }

    FilterRecording() { filter->JoinFilterGraph(&graph, OLESTR("Muxer")); }
    // The filter leaves the graph before the members are destroyed.
    ~FilterRecording() override { filter->JoinFilterGraph(nullptr, nullptr); }

    void StreamVideo()
    {
        REFERENCE_TIME start = 0;
        for (const Bytes& sample : videoInput->samples) {
            ASSERT_EQ(video.Deliver(sample, start, start + FrameDuration), S_OK);
            start += FrameDuration;
        }
        EXPECT_EQ(video.SendEndOfStream(), S_OK);
    }

    void StreamAudio()
    {
        // Taken from the encoded stream's own header; the division truncates, so at 48 kHz each
        // start falls a third of a unit further behind.
        const REFERENCE_TIME frameDuration = 1024 * UnitsPerSecond / audioInput->adts.sampleRate;
        REFERENCE_TIME start = 0;
        for (const Bytes& frame : audioInput->samples) {
            ASSERT_EQ(audio.Deliver(frame, start, start + frameDuration), S_OK);
            start += frameDuration;
        }
        EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    }

    static const EncodedVideo* videoInput;
    static const EncodedAudio* audioInput;
    // Destroyed last of the members, while the filter, declared last, goes before the pins and the
    // graph it worked with.
    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter;
};

const EncodedVideo* FilterRecording::videoInput = nullptr;
const EncodedAudio* FilterRecording::audioInput = nullptr;

TEST_P(FilterRecording, EveryDeliveredSampleIsInAFileThatDecodesCleanly)
{
    const Layout& layout = GetParam();
    const auto& config = audioInput->adts.audioSpecificConfig;
    // The height is passed negated, -240, while the final check gets the options with 240.
    ASSERT_EQ(video.ConnectTo(filter.Pin(layout.videoPin),
                              H264Type(FrameDuration, VideoOptions.width, -VideoOptions.height),
                              static_cast<LONG>(videoInput->LargestSample())),
              S_OK);
    ASSERT_EQ(audio.ConnectTo(filter.Pin(layout.audioPin),
                              AacType(audioInput->adts.sampleRate, static_cast<WORD>(audioInput->adts.channels),
                                      {config[0], config[1]}),
                              4096),
              S_OK);
    const std::filesystem::path path = OutputDirectory("filter") / (std::string(layout.name) + ".mp4");
    // Removes what an earlier run left, so the check cannot pass on an old file. Each layout has
    // its own name.
    std::filesystem::remove(path);
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);

    // Ends the test if the recording failed, before the file is read.
    ASSERT_NO_FATAL_FAILURE(RecordOnTwoThreads(
        filter, graph, [this] { StreamVideo(); }, [this] { StreamAudio(); }));

    ExpectWholeRecording(path, {VideoOptions, AudioOptions});
}

INSTANTIATE_TEST_SUITE_P(Pins, FilterRecording,
                         testing::Values(Layout{"VideoOnPin1", 0, 1}, Layout{"VideoOnPin2", 1, 0}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

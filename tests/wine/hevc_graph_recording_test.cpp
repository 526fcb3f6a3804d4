// An HEVC encoder's stream in the system's Filter Graph Manager, under Wine:
// mp4mux's source filter offers it as 'HEVC' (MEDIASUBTYPE_HEVC), joined to
// the muxer's first input pin in one recording and to its second in another.
// Each recording is checked afterwards, natively, against the file mp4mux
// makes of the same stream: the same bytes, the file's times being fixed.
//   wine_hevc_graph_recording_tests VIDEO.hevc PIN1.mp4 PIN2.mp4
#include "tests/wine/com_apartment.h"
#include "tests/wine/muxer_graph.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/video_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace orvelle::wine {
namespace {

std::string videoPath;
std::array<std::string, MuxerGraph::MuxerInputs> recordings;

// Far more than two seconds of media take on a loaded machine.
constexpr long EndTimeoutMs = 60000;

class HevcGraphRecording : public ::testing::TestWithParam<LONG> {};

TEST_P(HevcGraphRecording, RecordsTheStreamOnEitherInputPin)
{
    const LONG muxerInput = GetParam();
    ComApartment apartment;
    ASSERT_EQ(apartment.Result(), S_OK);
    InputFile file;
    std::string problem;
    ASSERT_TRUE(file.Open(videoPath, problem)) << problem;
    VideoInput video(file, videoPath, file.Size(), FrameRate{25, 1}, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    ASSERT_EQ(video.Facts().codec, VideoCodec::H265);
    ASSERT_TRUE(IsEqualGUID(video.MediaType().subtype, MEDIASUBTYPE_HEVC));

    const std::string& recording = recordings[static_cast<std::size_t>(muxerInput)];
    std::filesystem::create_directories(std::filesystem::path(recording).parent_path());
    std::filesystem::remove(recording);
    MuxerGraph graph;
    const SourceStream streams[] = {{L"Video", &video}};
    ASSERT_EQ(graph.Create(recording, streams), S_OK);
    ASSERT_EQ(graph.Connect(0, muxerInput), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Graph().Control()->Run()));
    long code = 0;
    EXPECT_EQ(graph.Graph().Events()->WaitForCompletion(EndTimeoutMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph.Graph().Control()->Stop(), S_OK);
    const StreamOutputPin& pin = graph.Source().Pin(0);
    EXPECT_EQ(pin.Outcome().end, DeliveryEnd::Completed);
    EXPECT_EQ(pin.Progress().unitsDelivered.load(), video.UnitCount());
    graph.Release();
    EXPECT_TRUE(std::filesystem::exists(recording));
}

INSTANTIATE_TEST_SUITE_P(Pins, HevcGraphRecording, ::testing::Values(0, 1),
                         [](const auto& info) { return "InputPin" + std::to_string(info.param + 1); });

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: wine_hevc_graph_recording_tests VIDEO.hevc PIN1.mp4 PIN2.mp4\n");
        return 2;
    }
    orvelle::wine::videoPath = argv[1];
    orvelle::wine::recordings = {argv[2], argv[3]};
    return RUN_ALL_TESTS();
}

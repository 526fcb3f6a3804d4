// The application guide's example run as an application would run it, under
// Wine: the system's Filter Graph Manager, mp4mux's source filter standing in
// for the encoders, and RecordToMp4 doing the rest with the muxer from the
// registry.
// The recording is checked afterwards, natively, with ffprobe and ffmpeg.
//   wine_example_recording_tests VIDEO.h264 AUDIO.aac RECORDING.mp4
#include "examples/record_graph.h"
#include "framework/owned_object.h"
#include "tests/wine/com_apartment.h"
#include "tests/wine/graph_host.h"
#include "tests/wine/recording_paths.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/video_input.h"
#include "tools/mp4mux/wide_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvelle::wine {
namespace {

const RecordingPaths& paths = GivenPaths();

// Far more than two seconds of media take on a loaded machine.
constexpr DWORD EndTimeoutMs = 60000;

TEST(ReadmeExample, RecordsTheEncodersStreamsIntoAFinishedFile)
{
    const ComApartment apartment;
    ASSERT_EQ(apartment.Result(), S_OK);
    InputFile videoFile;
    InputFile audioFile;
    std::string problem;
    ASSERT_TRUE(videoFile.Open(paths.video, problem)) << paths.video << ": " << problem;
    ASSERT_TRUE(audioFile.Open(paths.audio, problem)) << paths.audio << ": " << problem;
    VideoInput video(videoFile, paths.video, videoFile.Size(), FrameRate{25, 1}, 0);
    AudioInput audio(audioFile, paths.audio, audioFile.Size(), 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    const SourceStream streams[] = {{L"Video", &video}, {L"Audio", &audio}};
    HRESULT created = E_FAIL;
    const OwnedObject<SourceFilter> encoders(SourceFilter::Create(streams, &created));
    ASSERT_EQ(created, S_OK);

    std::filesystem::create_directories(std::filesystem::path(paths.recording).parent_path());
    std::filesystem::remove(paths.recording);
    const std::optional<WideString> output = Widen(paths.recording);
    ASSERT_TRUE(output);
    {
        GraphHost graph;
        ASSERT_EQ(graph.Create(), S_OK);
        ASSERT_EQ(graph.Builder()->AddFilter(encoders->BaseFilter(), L"Encoders"), S_OK);
        EXPECT_EQ(RecordToMp4(graph.Builder(), encoders->Pin(0).PinInterface(), encoders->Pin(1).PinInterface(),
                              output->c_str(), EndTimeoutMs),
                  S_OK);
    }
    EXPECT_TRUE(std::filesystem::exists(paths.recording));
}

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    return orvelle::wine::RunRecordingTests(argc, argv, "wine_example_recording_tests");
}

// What a DirectShow application expects of the muxer as the sink of its
// graph, under Wine with its Filter Graph Manager and COM runtime: the
// graph's IMediaSeeking reports the source's duration and the recording's
// progress through the muxer; IFileSinkFilter2 and IPersistStream work
// through the runtime's own objects; and stopping the graph while the source
// delivers at full speed leaves in each file exactly the samples the muxer
// accepted, in order. The recording of the seeking test is checked
// afterwards, natively, with ffprobe and ffmpeg.
//   wine_graph_sink_tests VIDEO.h264 AUDIO.aac RECORDING.mp4
#include "orvelle/muxer_class_id.h"
#include "tests/support/track_samples.h"
#include "tests/wine/com_apartment.h"
#include "tests/wine/muxer_graph.h"
#include "tests/wine/recording_inputs.h"
#include "tests/wine/seeking_stream_pin.h"
#include "tools/mp4mux/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::wine {
namespace {

const RecordingPaths& paths = GivenPaths();

// Far more than two seconds of media take on a loaded machine.
constexpr long EndTimeoutMs = 60000;
// How far a position may be from a duration: the file counts in 90 kHz
// ticks, a tick being 111.1 units of 100 ns.
constexpr LONGLONG TickRounding = 112;
// Video samples accepted before each stop, from none to nearly all 50.
constexpr std::uint64_t StopMoments[] = {0, 1, 2, 4, 7, 11, 16, 22, 29, 37, 46};

using Samples = std::vector<std::vector<uint8_t>>;

// Where each stream's units end when read through: its duration.
std::vector<REFERENCE_TIME> StreamDurations()
{
    RecordingInputs inputs;
    std::string problem;
    EXPECT_TRUE(inputs.Open(paths, problem)) << problem;
    std::vector<REFERENCE_TIME> durations;
    for (const SourceStream& source : inputs.Streams()) {
        StreamUnit unit;
        while (source.stream->NextUnit(unit) == ReadStatus::Ready) {
        }
        durations.push_back(source.stream->Duration());
    }
    return durations;
}

std::string RecordingBeside(const std::string& suffix)
{
    std::filesystem::path path(paths.recording);
    path.replace_extension();
    return path.string() + "-" + suffix + ".mp4";
}

class GraphSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(apartment.Result(), S_OK);
        std::filesystem::create_directories(std::filesystem::path(paths.recording).parent_path());
    }

    // A graph recording into `output` from freshly opened streams, built and
    // connected; the pins of its source made by `makePin`.
    void BuildGraph(const std::string& output, const StreamPinMaker& makePin = MakeStreamOutputPin)
    {
        std::filesystem::remove(output);
        std::string problem;
        ASSERT_TRUE(inputs.emplace().Open(paths, problem)) << problem;
        ASSERT_EQ(graph.emplace().Create(output, inputs->Streams(), makePin), S_OK);
        ASSERT_EQ(graph->ConnectAll(), S_OK);
    }

    // The samples the source's pin `index` had accepted by the muxer.
    std::uint64_t Accepted(LONG index) const { return graph->Source().Pin(index).Progress().unitsDelivered.load(); }

    void ReleaseGraph()
    {
        graph->Release();
        graph.reset();
        inputs.reset();
    }

    ComApartment apartment;
    std::optional<RecordingInputs> inputs;
    std::optional<MuxerGraph> graph;
};

TEST_F(GraphSinkTest, TheGraphReportsTheSourcesDurationAndAPositionGrowingToTheRecordingsLength)
{
    const std::vector<REFERENCE_TIME> durations = StreamDurations();
    ASSERT_EQ(durations.size(), 2u);
    const REFERENCE_TIME longest = std::max(durations[0], durations[1]);
    ASSERT_NO_FATAL_FAILURE(BuildGraph(paths.recording, SeekingStreamPin::Maker(durations)));
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(graph->Graph().Builder()->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()), S_OK);

    DWORD capabilities = 0;
    ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
    EXPECT_NE(capabilities & AM_SEEKING_CanGetDuration, 0u);
    EXPECT_NE(capabilities & AM_SEEKING_CanGetCurrentPos, 0u);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, longest);
    LONGLONG stop = 0;
    ASSERT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, longest);

    // The graph's own position (Wine's comes from its clock while running
    // and is the stop position once complete) and the muxer's, which is
    // what the file holds.
    ComPtr<IMediaSeeking> muxerSeeking;
    ASSERT_EQ(graph->Muxer()->QueryInterface(IID_IMediaSeeking, muxerSeeking.PutVoid()), S_OK);
    std::vector<LONGLONG> graphPositions;
    std::vector<LONGLONG> muxerPositions;
    const auto takePositions = [&] {
        LONGLONG position = 0;
        ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
        graphPositions.push_back(position);
        ASSERT_EQ(muxerSeeking->GetCurrentPosition(&position), S_OK);
        muxerPositions.push_back(position);
    };
    ASSERT_TRUE(SUCCEEDED(graph->Graph().Control()->Run()));
    long code = 0;
    for (long waited = 0; graph->Graph().Events()->WaitForCompletion(1, &code) == E_ABORT; ++waited) {
        ASSERT_NO_FATAL_FAILURE(takePositions());
        ASSERT_LT(waited, EndTimeoutMs) << "no EC_COMPLETE";
    }
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_NO_FATAL_FAILURE(takePositions());
    EXPECT_NEAR(graphPositions.back(), longest, TickRounding) << "the graph's, once complete";
    ASSERT_EQ(graph->Graph().Control()->Stop(), S_OK);
    ASSERT_NO_FATAL_FAILURE(takePositions());
    EXPECT_NEAR(muxerPositions.back(), longest, TickRounding) << "the muxer's, the recording's length after Stop";
    EXPECT_TRUE(std::is_sorted(muxerPositions.begin(), muxerPositions.end()));
    graphPositions.pop_back(); // Wine's graph starts again from 0 once stopped
    EXPECT_TRUE(std::is_sorted(graphPositions.begin(), graphPositions.end()));
    muxerSeeking.Reset();
    seeking.Reset();
    ReleaseGraph();
}

TEST_F(GraphSinkTest, FileSinkModesAndSavedSettingsWorkThroughTheRuntimesObjects)
{
    ComPtr<IFileSinkFilter2> sink;
    ASSERT_EQ(CoCreateInstance(MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSinkFilter2, sink.PutVoid()),
              S_OK);
    const std::optional<WideString> name = Widen(RecordingBeside("saved-name"));
    ASSERT_TRUE(name);
    ASSERT_EQ(sink->SetFileName(name->c_str(), nullptr), S_OK);
    EXPECT_EQ(sink->SetMode(2), E_INVALIDARG);
    ASSERT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
    DWORD mode = 0;
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, static_cast<DWORD>(AM_FILE_OVERWRITE));

    ComPtr<IPersistStream> saved;
    ASSERT_EQ(sink->QueryInterface(IID_IPersistStream, saved.PutVoid()), S_OK);
    EXPECT_EQ(saved->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
    ASSERT_EQ(saved->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(saved->IsDirty(), S_FALSE);
    ULARGE_INTEGER end{};
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end), S_OK);
    ULARGE_INTEGER largest{};
    ASSERT_EQ(saved->GetSizeMax(&largest), S_OK);
    EXPECT_LE(end.QuadPart, largest.QuadPart);

    ComPtr<IPersistStream> loaded;
    ASSERT_EQ(CoCreateInstance(MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream, loaded.PutVoid()),
              S_OK);
    CLSID classId = GUID_NULL;
    ASSERT_EQ(loaded->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, MuxerClassId));
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(loaded->Load(stream.Get()), S_OK);
    ComPtr<IFileSinkFilter2> loadedSink;
    ASSERT_EQ(loaded->QueryInterface(IID_IFileSinkFilter2, loadedSink.PutVoid()), S_OK);
    LPOLESTR loadedName = nullptr;
    ASSERT_EQ(loadedSink->GetCurFile(&loadedName, nullptr), S_OK);
    EXPECT_EQ(WideString(loadedName), *name);
    CoTaskMemFree(loadedName);
    ASSERT_EQ(loadedSink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, static_cast<DWORD>(AM_FILE_OVERWRITE));
    EXPECT_EQ(loaded->IsDirty(), S_FALSE);

    // A stream that holds something else is refused, and nothing changes.
    ComPtr<IStream> foreign;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, foreign.Put()), S_OK);
    const char other[] = "RIFF\x04\0\0\0WAVE";
    ASSERT_EQ(foreign->Write(other, sizeof other, nullptr), S_OK);
    ASSERT_EQ(foreign->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(loaded->Load(foreign.Get()), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    ASSERT_EQ(loadedSink->GetCurFile(&loadedName, nullptr), S_OK);
    EXPECT_EQ(WideString(loadedName), *name);
    CoTaskMemFree(loadedName);
    // So is one cut short inside the settings.
    ULARGE_INTEGER cut{};
    cut.QuadPart = 10;
    ASSERT_EQ(stream->SetSize(cut), S_OK);
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(loaded->Load(stream.Get()), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
}

// Every stop ends a file that holds what was accepted before it, whatever
// moment it comes at: the files are prefixes of a whole recording's, sample
// for sample.
TEST_F(GraphSinkTest, StoppedAtFullSpeedEachFileHoldsExactlyTheAcceptedSamplesInOrder)
{
    const std::string wholePath = RecordingBeside("whole");
    ASSERT_NO_FATAL_FAILURE(BuildGraph(wholePath));
    ASSERT_TRUE(SUCCEEDED(graph->Graph().Control()->Run()));
    long code = 0;
    ASSERT_EQ(graph->Graph().Events()->WaitForCompletion(EndTimeoutMs, &code), S_OK);
    ASSERT_EQ(graph->Graph().Control()->Stop(), S_OK);
    const Samples wholeVideo = test::ReadTrackSamples(wholePath, "vide");
    const Samples wholeAudio = test::ReadTrackSamples(wholePath, "soun");
    ASSERT_EQ(wholeVideo.size(), Accepted(0));
    ASSERT_EQ(wholeAudio.size(), Accepted(1));
    ReleaseGraph();

    for (const std::uint64_t moment : StopMoments) {
        SCOPED_TRACE(moment);
        const std::string path = RecordingBeside("stop-" + std::to_string(moment));
        ASSERT_NO_FATAL_FAILURE(BuildGraph(path));
        ASSERT_TRUE(SUCCEEDED(graph->Graph().Control()->Run()));
        const ULONGLONG deadline = GetTickCount64() + EndTimeoutMs;
        while (Accepted(0) < moment && GetTickCount64() < deadline) {
            SwitchToThread();
        }
        ASSERT_EQ(graph->Graph().Control()->Stop(), S_OK);
        const Samples video = test::ReadTrackSamples(path, "vide");
        const Samples audio = test::ReadTrackSamples(path, "soun");
        ASSERT_EQ(video.size(), Accepted(0));
        ASSERT_EQ(audio.size(), Accepted(1));
        EXPECT_TRUE(std::equal(video.begin(), video.end(), wholeVideo.begin()));
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), wholeAudio.begin()));
        ReleaseGraph();
    }
}

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    return orvelle::wine::RunRecordingTests(argc, argv, "wine_graph_sink_tests");
}

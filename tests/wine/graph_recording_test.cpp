// A recording application's session with the system's DirectShow runtime,
// under Wine: its Filter Graph Manager, the muxer created from the registry
// by class id, mp4mux's source filter standing in for the encoders, the pins
// joined with ConnectDirect, the muxer's input pins lending the system's
// memory allocator; the graph runs until the muxer reports the end of the
// recording, stops and is released, and the module may then be unloaded. The
// recording itself is checked afterwards, natively, with ffprobe and ffmpeg.
//   wine_graph_recording_tests VIDEO.h264 AUDIO.aac RECORDING.mp4
#include "tests/wine/com_apartment.h"
#include "tests/wine/graph_host.h"
#include "tests/wine/recording_paths.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/filter_module.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/owned_object.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/video_input.h"
#include "tools/mp4mux/wide_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orvelle::wine {
namespace {

const RecordingPaths& paths = GivenPaths();

constexpr HRESULT OutputCannotBeCreated = static_cast<HRESULT>(0x80040301);
// Far more than two seconds of media take on a loaded machine.
constexpr long EndTimeoutMs = 60000;
constexpr FrameRate VideoRate = {25, 1};
const WCHAR MuxerModuleName[] = L"OrvelleMp4Muxer.dll";

// The module holding the code of a COM object: the one its method table
// lies in.
HMODULE CodeModule(IUnknown* object)
{
    const auto methods = *reinterpret_cast<LPCWSTR const*>(object);
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, methods,
                       &module);
    return module;
}

// The in-process server that the registry names for `classId`, if loaded.
HMODULE RegisteredServer(REFCLSID classId)
{
    WCHAR classText[40] = {};
    StringFromGUID2(classId, classText, 40);
    const std::wstring key = std::wstring(L"CLSID\\") + classText + L"\\InprocServer32";
    WCHAR server[MAX_PATH] = {};
    DWORD bytes = sizeof server;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, server, &bytes) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return GetModuleHandleW(server);
}

// A reference on the loaded muxer module of its own, so that its
// DllCanUnloadNow can still be asked once COM would let it go.
class MuxerModule {
public:
    MuxerModule()
    {
        if (GetModuleHandleExW(0, MuxerModuleName, &module)) {
            canUnloadNow = ProcedureAddress<HRESULT(STDAPICALLTYPE*)()>(module, "DllCanUnloadNow");
        }
    }
    ~MuxerModule()
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    MuxerModule(const MuxerModule&) = delete;
    MuxerModule& operator=(const MuxerModule&) = delete;

    HMODULE Get() const { return module; }
    HRESULT CanUnloadNow() const { return canUnloadNow != nullptr ? canUnloadNow() : E_UNEXPECTED; }

private:
    HMODULE module = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
};

class GraphRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(apartment.Result(), S_OK);
        std::string problem;
        ASSERT_TRUE(videoFile.Open(paths.video, problem)) << paths.video << ": " << problem;
        ASSERT_TRUE(audioFile.Open(paths.audio, problem)) << paths.audio << ": " << problem;
        ASSERT_EQ(video.emplace(videoFile, paths.video, videoFile.Size(), VideoRate, 0).Open(), S_OK) << video->Error();
        ASSERT_EQ(audio.emplace(audioFile, paths.audio, audioFile.Size(), 0).Open(), S_OK) << audio->Error();
        ASSERT_EQ(graph.emplace().Create(), S_OK);
    }

    // The muxer from the registry, told to write `output`, and a source with
    // `streams`, both in the graph, not connected yet.
    void AddFilters(const std::string& output, std::span<const SourceStream> streams)
    {
        ASSERT_EQ(CoCreateInstance(MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, muxer.PutVoid()),
                  S_OK);
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(muxer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()), S_OK);
        const std::optional<WideString> outputName = Widen(output);
        ASSERT_TRUE(outputName);
        ASSERT_EQ(sink->SetFileName(outputName->c_str(), nullptr), S_OK);

        HRESULT created = E_FAIL;
        source = OwnedObject<SourceFilter>(SourceFilter::Create(streams, &created));
        ASSERT_EQ(created, S_OK);

        IGraphBuilder* builder = graph->Builder();
        ASSERT_EQ(builder->AddFilter(muxer.Get(), L"Orvelle MP4 Muxer"), S_OK);
        ASSERT_EQ(builder->AddFilter(source->BaseFilter(), L"Encoders"), S_OK);
        const WCHAR* const inputNames[] = {L"Input Pin 1", L"Input Pin 2"};
        for (LONG i = 0; i < 2; ++i) {
            ASSERT_EQ(muxer->FindPin(inputNames[i], muxerInputs[i].Put()), S_OK);
        }
    }

    // The source's pin `index` joined to the muxer's input pin `index` by
    // the graph, in the stream's own media type.
    HRESULT ConnectToMuxer(LONG index)
    {
        return graph->Builder()->ConnectDirect(source->Pin(index).PinInterface(), muxerInputs[index].Get(),
                                               &source->Pin(index).Stream().MediaType());
    }

    // The source's video and audio pins connected to the muxer's first and
    // second input pins.
    void BuildGraph(const std::string& output)
    {
        const SourceStream streams[] = {{L"Video", &*video}, {L"Audio", &*audio}};
        ASSERT_NO_FATAL_FAILURE(AddFilters(output, streams));
        for (LONG i = 0; i < 2; ++i) {
            ASSERT_EQ(ConnectToMuxer(i), S_OK);
        }
    }

    // Releases what the application made, the graph first (it holds the
    // filters), and checks that nothing of the module is alive any more.
    void ExpectModuleUnloadableOnceReleased()
    {
        const MuxerModule module;
        ASSERT_NE(module.Get(), nullptr) << "the muxer's module is not loaded";
        EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "the muxer is still alive";
        graph.reset();
        muxerInputs[0].Reset();
        muxerInputs[1].Reset();
        muxer.Reset();
        source.Reset();
        EXPECT_EQ(module.CanUnloadNow(), S_OK);
    }

    ComApartment apartment;
    InputFile videoFile;
    InputFile audioFile;
    std::optional<VideoInput> video;
    std::optional<AudioInput> audio;
    ComPtr<IBaseFilter> muxer;
    ComPtr<IPin> muxerInputs[2];
    OwnedObject<SourceFilter> source;
    std::optional<GraphHost> graph;
};

TEST_F(GraphRecordingTest, RecordsBothStreamsUntilCompleteWithTheSystemsAllocator)
{
    std::filesystem::create_directories(std::filesystem::path(paths.recording).parent_path());
    std::filesystem::remove(paths.recording);
    ASSERT_NO_FATAL_FAILURE(BuildGraph(paths.recording));

    const HMODULE systemAllocator = RegisteredServer(CLSID_MemoryAllocator);
    ASSERT_NE(systemAllocator, nullptr);
    for (const ComPtr<IPin>& input : muxerInputs) {
        ComPtr<IMemInputPin> memInput;
        ASSERT_EQ(input->QueryInterface(IID_IMemInputPin, memInput.PutVoid()), S_OK);
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(memInput->GetAllocator(allocator.Put()), S_OK);
        EXPECT_EQ(CodeModule(allocator.Get()), systemAllocator);
    }

    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    long code = 0;
    EXPECT_EQ(graph->Events()->WaitForCompletion(EndTimeoutMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph->Control()->Stop(), S_OK);

    for (LONG i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "video" : "audio");
        EXPECT_EQ(source->Pin(i).Outcome().end, DeliveryEnd::Completed);
        EXPECT_GT(source->Pin(i).Stream().UnitCount(), 1u);
        EXPECT_EQ(source->Pin(i).Progress().unitsDelivered.load(), source->Pin(i).Stream().UnitCount());
    }
    ExpectModuleUnloadableOnceReleased();
}

TEST_F(GraphRecordingTest, ReportsAnOutputFolderThatDoesNotExist)
{
    const std::filesystem::path missingFolder = std::filesystem::path(paths.recording).parent_path() / "missing";
    std::filesystem::remove_all(missingFolder);
    ASSERT_NO_FATAL_FAILURE(BuildGraph((missingFolder / "recording.mp4").string()));

    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    GraphEvent aborted;
    ASSERT_EQ(graph->WaitForEvent(EC_ERRORABORT, EndTimeoutMs, &aborted), S_OK);
    EXPECT_EQ(aborted.first, static_cast<LONG_PTR>(OutputCannotBeCreated));
    EXPECT_EQ(graph->Control()->Stop(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    ExpectModuleUnloadableOnceReleased();
}

TEST_F(GraphRecordingTest, RefusesASecondStreamOfTheKindAlreadyConnected)
{
    InputFile secondVideoFile;
    std::string problem;
    ASSERT_TRUE(secondVideoFile.Open(paths.video, problem)) << paths.video << ": " << problem;
    VideoInput secondVideo(secondVideoFile, paths.video, secondVideoFile.Size(), VideoRate, 0);
    ASSERT_EQ(secondVideo.Open(), S_OK) << secondVideo.Error();
    const SourceStream streams[] = {{L"Video", &*video}, {L"Second video", &secondVideo}};
    ASSERT_NO_FATAL_FAILURE(AddFilters(paths.recording + ".unused", streams));

    EXPECT_EQ(ConnectToMuxer(0), S_OK);
    EXPECT_EQ(ConnectToMuxer(1), VFW_E_TYPE_NOT_ACCEPTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(muxerInputs[1]->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
    ExpectModuleUnloadableOnceReleased();
}

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    return orvelle::wine::RunRecordingTests(argc, argv, "wine_graph_recording_tests");
}

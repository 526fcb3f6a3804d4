// A recording application's session with the system's DirectShow runtime,
// under Wine: its Filter Graph Manager, the muxer created from the registry
// by class id, mp4mux's source filter standing in for the encoders, the pins
// joined with ConnectDirect, the muxer's input pins lending the system's
// memory allocator; the graph runs until the muxer reports the end of the
// recording, stops and is released, and the module may then be unloaded. The
// recording itself is checked afterwards, natively, with ffprobe and ffmpeg.
//   wine_graph_recording_tests VIDEO.h264 AUDIO.aac RECORDING.mp4
#include "tests/wine/com_apartment.h"
#include "tests/wine/muxer_graph.h"
#include "tests/wine/recording_inputs.h"
#include "tools/mp4mux/filter_module.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        ASSERT_TRUE(inputs.Open(paths, problem)) << problem;
    }

    // The source's video and audio pins connected to the muxer's first and
    // second input pins.
    void BuildGraph(const std::string& output)
    {
        ASSERT_EQ(graph.Create(output, inputs.Streams()), S_OK);
        ASSERT_EQ(graph.ConnectAll(), S_OK);
    }

    // Releases what the application made and checks that nothing of the
    // module is alive any more.
    void ExpectModuleUnloadableOnceReleased()
    {
        const MuxerModule module;
        ASSERT_NE(module.Get(), nullptr) << "the muxer's module is not loaded";
        EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "the muxer is still alive";
        graph.Release();
        EXPECT_EQ(module.CanUnloadNow(), S_OK);
    }

    ComApartment apartment;
    RecordingInputs inputs;
    MuxerGraph graph;
};

TEST_F(GraphRecordingTest, RecordsBothStreamsUntilCompleteWithTheSystemsAllocator)
{
    std::filesystem::create_directories(std::filesystem::path(paths.recording).parent_path());
    std::filesystem::remove(paths.recording);
    ASSERT_NO_FATAL_FAILURE(BuildGraph(paths.recording));

    const HMODULE systemAllocator = RegisteredServer(CLSID_MemoryAllocator);
    ASSERT_NE(systemAllocator, nullptr);
    for (LONG i = 0; i < MuxerGraph::MuxerInputs; ++i) {
        ComPtr<IMemInputPin> memInput;
        ASSERT_EQ(graph.MuxerInput(i)->QueryInterface(IID_IMemInputPin, memInput.PutVoid()), S_OK);
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(memInput->GetAllocator(allocator.Put()), S_OK);
        EXPECT_EQ(CodeModule(allocator.Get()), systemAllocator);
    }

    ASSERT_TRUE(SUCCEEDED(graph.Graph().Control()->Run()));
    long code = 0;
    EXPECT_EQ(graph.Graph().Events()->WaitForCompletion(EndTimeoutMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph.Graph().Control()->Stop(), S_OK);

    for (LONG i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "video" : "audio");
        const StreamOutputPin& pin = graph.Source().Pin(i);
        EXPECT_EQ(pin.Outcome().end, DeliveryEnd::Completed);
        EXPECT_GT(pin.Stream().UnitCount(), 1u);
        EXPECT_EQ(pin.Progress().unitsDelivered.load(), pin.Stream().UnitCount());
    }
    ExpectModuleUnloadableOnceReleased();
}

TEST_F(GraphRecordingTest, ReportsAnOutputFolderThatDoesNotExist)
{
    const std::filesystem::path missingFolder = std::filesystem::path(paths.recording).parent_path() / "missing";
    std::filesystem::remove_all(missingFolder);
    ASSERT_NO_FATAL_FAILURE(BuildGraph((missingFolder / "recording.mp4").string()));

    ASSERT_TRUE(SUCCEEDED(graph.Graph().Control()->Run()));
    GraphEvent aborted;
    ASSERT_EQ(graph.Graph().WaitForEvent(EC_ERRORABORT, EndTimeoutMs, &aborted), S_OK);
    EXPECT_EQ(aborted.first, static_cast<LONG_PTR>(OutputCannotBeCreated));
    EXPECT_EQ(graph.Graph().Control()->Stop(), S_OK);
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
    const SourceStream streams[] = {{L"Video", &inputs.Video()}, {L"Second video", &secondVideo}};
    ASSERT_EQ(graph.Create(paths.recording + ".unused", streams), S_OK);

    EXPECT_EQ(graph.Connect(0), S_OK);
    EXPECT_EQ(graph.Connect(1), VFW_E_TYPE_NOT_ACCEPTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(graph.MuxerInput(1)->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
    ExpectModuleUnloadableOnceReleased();
}

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    return orvelle::wine::RunRecordingTests(argc, argv, "wine_graph_recording_tests");
}

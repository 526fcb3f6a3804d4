// What a graph does with the filter before it runs (join, enumerate, ask,
// connect, hand over allocators, read the connection back), with every
// allocation and object creation made to fail in turn. The call that meets
// the failure answers E_OUTOFMEMORY and changes nothing: the same call and
// all that follow succeed once memory is back, and the filter goes without
// leaving a block or a reference behind.
#include "platform/hresult_checks.h"
#include "platform/native/testing/faults.h"
#include "tests/filter/filter_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>

namespace orvelle::test {
namespace {

// The graph's side: the filter, two upstream pins, the allocators it was
// given, and what it asked for along the way.
struct GraphSide {
    // Members are destroyed in reverse order, so the apartment, declared first, outlives the
    // graph, the pins, the allocators and the filter. Keep it first.
    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin video;
    UpstreamPin audio;
    TestMediaType videoType = H264Type();
    TestMediaType audioType = AacType();
    // One slot per pin, null until TakeAllocator fills it; the step that hands the allocators over
    // reads both.
    ComPtr<IMemAllocator> allocators[2];
    OwnedMuxFilter filter;
    bool released = false;

    ~GraphSide() { Release(); }

    // Stops the filter, takes it apart as a graph does and lets it go.
    void Release()
    {
        // The test calls this itself and the destructor calls it again; the second call must find
        // nothing to do, since the filter is gone by then.
        if (released) {
            return;
        }
        released = true;
        // The filter is stopped before its pins are disconnected, and its own reference goes last
        // because the steps before still reach it and its pins.
        EXPECT_EQ(filter->Stop(), S_OK);
        for (int index : {0, 1}) {
            filter.Pin(index)->Disconnect();
        }
        filter->JoinFilterGraph(nullptr, nullptr);
        for (ComPtr<IMemAllocator>& allocator : allocators) {
            allocator.Reset();
        }
        filter.Reset();
    }

    UpstreamPin& Source(int index) { return index == 0 ? video : audio; }
    const AM_MEDIA_TYPE& Type(int index) const { return index == 0 ? videoType : audioType; }
    // The pointer is borrowed: the local reference ends on return, so callers must neither release
    // it nor keep it past the filter.
    IMemInputPin* Transport(int index)
    {
        ComPtr<IMemInputPin> transport;
        filter.Pin(index)->QueryInterface(IID_IMemInputPin, transport.PutVoid());
        return transport.Get(); // the filter holds it as long as the test needs it
    }
};

// A step must answer exactly S_OK on success, as the test takes any other value, S_FALSE included,
// for a failure. It must also bear being run again on the same GraphSide.
struct GraphStep {
    const char* name;
    std::function<HRESULT(GraphSide&)> run;
};

HRESULT EnumeratePins(GraphSide& side)
{
    ComPtr<IEnumPins> pins;
    RETURN_IF_FAILED(side.filter->EnumPins(pins.Put()));
    IPin* found[2] = {};
    ULONG fetched = 0;
    const HRESULT result = pins->Next(2, found, &fetched);
    // Next hands out a reference with each pin. They are released before the count is judged, so a
    // short answer leaks none of them.
    for (ULONG index = 0; index < fetched; ++index) {
        found[index]->Release();
    }
    return fetched == 2 ? result : E_FAIL;
}

// An empty enumeration answers S_FALSE, which is turned into S_OK here because the test would
// otherwise count it as a failed step.
HRESULT EnumerateTypes(GraphSide& side, int index)
{
    ComPtr<IEnumMediaTypes> types;
    RETURN_IF_FAILED(side.filter.Pin(index)->EnumMediaTypes(types.Put()));
    AM_MEDIA_TYPE* type = nullptr;
    // The pins propose nothing of their own.
    return types->Next(1, &type, nullptr) == S_FALSE && type == nullptr ? S_OK : E_FAIL;
}

HRESULT AskPin(GraphSide& side, int index)
{
    PIN_INFO info{};
    RETURN_IF_FAILED(side.filter.Pin(index)->QueryPinInfo(&info));
    // QueryPinInfo adds a reference to the filter; it is dropped at once so that a failing QueryId
    // below cannot leave it behind.
    info.pFilter->Release();
    LPWSTR id = nullptr;
    RETURN_IF_FAILED(side.filter.Pin(index)->QueryId(&id));
    CoTaskMemFree(id);
    return side.filter.Pin(index)->QueryAccept(&side.Type(index));
}

HRESULT TakeAllocator(GraphSide& side, int index)
{
    ComPtr<IMemAllocator> allocator;
    RETURN_IF_FAILED(side.Transport(index)->GetAllocator(allocator.Put()));
    ALLOCATOR_PROPERTIES wanted{2, 4096, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    RETURN_IF_FAILED(allocator->SetProperties(&wanted, &actual));
    // Stored only after both calls have succeeded: a failure leaves the slot as it was, and the
    // rerun asks for an allocator afresh.
    side.allocators[index] = allocator;
    return S_OK;
}

HRESULT ReadConnectionBack(GraphSide& side, int index)
{
    MediaTypeRecord type;
    RETURN_IF_FAILED(side.filter.Pin(index)->ConnectionMediaType(&type));
    // Only the length of the format block is compared, not its bytes.
    return type.cbFormat == side.Type(index).cbFormat ? S_OK : E_FAIL;
}

HRESULT ReadFileNameBack(GraphSide& side)
{
    LPOLESTR name = nullptr;
    RETURN_IF_FAILED(side.filter->GetCurFile(&name, nullptr));
    // Takes over the task memory before the comparison, so the name is freed whether or not it
    // matches.
    CoTaskMemPtr<WCHAR> owned(name);
    return WideString(name) == Wide(u"capture.mp4") ? S_OK : E_FAIL;
}

// Two calls in one step: if QueryFilterInfo fails, the rerun joins the graph a second time, with
// the filter already in it.
HRESULT JoinAndDescribe(GraphSide& side)
{
    RETURN_IF_FAILED(side.filter->JoinFilterGraph(&side.graph, OLESTR("Muxer")));
    FILTER_INFO info{};
    RETURN_IF_FAILED(side.filter->QueryFilterInfo(&info));
    info.pGraph->Release();
    return S_OK;
}

const std::vector<GraphStep>& GraphBuilding()
{
    // The order matters: the name is set before it is read back, the pins are connected before
    // their connection is read, and each allocator is taken before it is handed over.
    static const std::vector<GraphStep> steps = {
        {"join the graph", JoinAndDescribe},
        {"enumerate the pins", EnumeratePins},
        {"find a pin",
         [](GraphSide& side) {
             ComPtr<IPin> pin;
             return side.filter->FindPin(OLESTR("Input Pin 2"), pin.Put());
         }},
        {"ask pin 1", [](GraphSide& side) { return AskPin(side, 0); }},
        {"ask pin 2", [](GraphSide& side) { return AskPin(side, 1); }},
        {"enumerate pin 1's types", [](GraphSide& side) { return EnumerateTypes(side, 0); }},
        {"name the file", [](GraphSide& side) { return side.filter->SetFileName(OLESTR("capture.mp4"), nullptr); }},
        {"read the name back", ReadFileNameBack},
        {"connect video",
         [](GraphSide& side) { return side.filter.Pin(0)->ReceiveConnection(&side.video, &side.videoType); }},
        {"connect audio",
         [](GraphSide& side) { return side.filter.Pin(1)->ReceiveConnection(&side.audio, &side.audioType); }},
        {"take video's allocator", [](GraphSide& side) { return TakeAllocator(side, 0); }},
        {"take audio's allocator", [](GraphSide& side) { return TakeAllocator(side, 1); }},
        {"hand the allocators over",
         [](GraphSide& side) {
             // If the second pin fails, the rerun hands the first pin its allocator again. FALSE
             // says that the samples are not read-only.
             for (int index : {0, 1}) {
                 RETURN_IF_FAILED(side.Transport(index)->NotifyAllocator(side.allocators[index].Get(), FALSE));
             }
             return S_OK;
         }},
        {"read video's connection back", [](GraphSide& side) { return ReadConnectionBack(side, 0); }},
        {"read audio's connection back", [](GraphSide& side) { return ReadConnectionBack(side, 1); }},
        {"enumerate the pins again", EnumeratePins},
    };
    return steps;
}

struct SiteCase {
    const char* name;
    FaultSite site;
};

class GraphBuildingFaults : public LiveObjectsBalanced, public testing::WithParamInterface<SiteCase> {
protected:
    ScopedFaults faults;
};

// A first pass without faults counts the calls made at the site; then each call fails in a pass of
// its own on a new GraphSide. With 3 calls counted, the passes fail calls 0, 1 and 2.
TEST_P(GraphBuildingFaults, TheCallThatMeetsTheFailureSaysSoAndChangesNothing)
{
    const FaultSite site = GetParam().site;
    const std::vector<GraphStep>& steps = GraphBuilding();
    // Taken after the step list is built and while no GraphSide exists, the same state in which
    // the count is compared after each pass.
    const long blocksAtStart = HeapBlocksInUse();
    long calls = 0;
    {
        GraphSide side;
        // Both passes reset after constructing the side and then run the same steps, so call n
        // means the same call in each.
        ResetFaults();
        for (const GraphStep& step : steps) {
            ASSERT_EQ(step.run(side), S_OK) << step.name;
        }
        // Read while the side is still alive, so calls made in taking it apart are not among those
        // made to fail.
        calls = CallsSeen(site);
    }
    std::cout << GetParam().name << ": " << calls << " calls while the graph is built, each made to fail in turn\n";

    for (long failing = 0; failing < calls; ++failing) {
        SCOPED_TRACE(std::string(GetParam().name) + " call " + std::to_string(failing));
        // Stays at the end of the list unless a step fails, and then nothing is rerun.
        std::size_t failedAt = steps.size();
        {
            GraphSide side;
            ResetFaults();
            InjectFault(site, failing);
            for (std::size_t index = 0; index < steps.size(); ++index) {
                const HRESULT answer = steps[index].run(side);
                if (answer != S_OK) {
                    EXPECT_EQ(answer, E_OUTOFMEMORY) << steps[index].name;
                    failedAt = index;
                    break;
                }
            }
            ResetFaults();
            // Starts with the failed step itself, on the same side: if step 8 of the 16 failed,
            // steps 8 to 15 run here. Anything half done by the failed call would show up now.
            for (std::size_t index = failedAt; index < steps.size(); ++index) {
                EXPECT_EQ(steps[index].run(side), S_OK) << steps[index].name << ", once memory is back";
            }
            // Released by hand because the pins must still exist for their reference counts to be
            // read.
            side.Release();
            EXPECT_EQ(side.video.References(), 0) << "the filter still holds the video source";
            EXPECT_EQ(side.audio.References(), 0) << "the filter still holds the audio source";
        }
        EXPECT_EQ(HeapBlocksInUse(), blocksAtStart);
    }
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sites, GraphBuildingFaults,
                         testing::Values(SiteCase{"HeapAlloc", FaultSite::HeapAlloc},
                                         SiteCase{"TaskMemAlloc", FaultSite::TaskMemAlloc},
                                         SiteCase{"CreateInstance", FaultSite::CreateInstance}),
                         [](const testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

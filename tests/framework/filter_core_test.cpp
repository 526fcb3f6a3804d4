/*
 * Drives a filter base class through a test filter and checks interface queries, reference counts,
 * state changes, clock and graph membership, event posting and destruction. A typical test builds
 * an OwnedFilter, makes a few calls on it and compares the result codes with counts kept by fake
 * clocks, graphs, pins and outer objects. The state tests share a fixture that connects two of
 * three pins, so that the same run shows which pins are called and which are left alone. Clocks
 * and graphs live on the stack, so a test takes them back from the filter before they go out of
 * scope.
 */
#include "framework/filter_core.h"
#include "framework/pin_core.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

class FilterCoreTest : public LiveObjectsBalanced {};

// One query: the interface asked for and the pointer that must come back. Nothing stands for a
// refusal.
struct InterfaceCase {
    const char* name;
    const IID* iid;
    enum Answer {
        BaseFilter,
        MovieSetup,
        InnerUnknown,
        Nothing
    } answer;
};

class FilterInterfaces : public LiveObjectsBalanced, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(FilterInterfaces, EachAnswerAddsOneReferenceOnTheFilter)
{
    const InterfaceCase& c = GetParam();
    OwnedFilter filter;
    // Starts as a non-null address, so the Nothing row proves that a refused query writes null
    // instead of leaving the caller's value in place.
    void* answer = &filter;
    const HRESULT result = filter.Base()->QueryInterface(*c.iid, &answer);
    switch (c.answer) {
    case InterfaceCase::BaseFilter:
        EXPECT_EQ(answer, static_cast<void*>(filter.Base()));
        break;
    case InterfaceCase::MovieSetup:
        // With several base classes the IAMovieSetup part can sit at another address than the
        // filter object, so the cast to that base must come before the cast to void*.
        EXPECT_EQ(answer, static_cast<void*>(static_cast<IAMovieSetup*>(&*filter)));
        break;
    case InterfaceCase::InnerUnknown:
        // IUnknown is answered with the inner unknown, not with the base filter interface. That is
        // the one pointer whose calls stay on the filter when it is aggregated.
        EXPECT_EQ(answer, static_cast<void*>(filter->InnerUnknown()));
        break;
    case InterfaceCase::Nothing:
        EXPECT_EQ(result, E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
        // The 1 is the OwnedFilter's own reference. A refusal adds none, so this row returns
        // before the release below.
        EXPECT_EQ(ReferencesOn(filter.Base()), 1);
        return;
    }
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(ReferencesOn(filter.Base()), 2);
    // The answer is a raw pointer, so its reference is given back by hand. Releasing through
    // Base() fits each successful row because the count just checked is the filter's own,
    // whichever interface was asked for.
    filter.Base()->Release();
}

// IMediaFilter and IPersist are bases of IBaseFilter, so those rows expect the same pointer as the
// BaseFilter row. IPin is an interface that belongs to pins and must be refused here.
INSTANTIATE_TEST_SUITE_P(FilterCore, FilterInterfaces,
                         ::testing::Values(InterfaceCase{"BaseFilter", &IID_IBaseFilter, InterfaceCase::BaseFilter},
                                           InterfaceCase{"MediaFilter", &IID_IMediaFilter, InterfaceCase::BaseFilter},
                                           InterfaceCase{"Persist", &IID_IPersist, InterfaceCase::BaseFilter},
                                           InterfaceCase{"MovieSetup", &IID_IAMovieSetup, InterfaceCase::MovieSetup},
                                           InterfaceCase{"Unknown", &IID_IUnknown, InterfaceCase::InnerUnknown},
                                           InterfaceCase{"Pin", &IID_IPin, InterfaceCase::Nothing}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterCoreTest, AggregatedFilterSendsQueriesAndReferencesToTheOuterObject)
{
    // Declared before the filter so that it outlives it, since the filter forwards its reference
    // and query calls here.
    FakeUnknown outer;
    OwnedFilter filter(&outer);
    // The outer object answers only IUnknown, so even our own interface is
    // refused when asked through the aggregate.
    ComPtr<IUnknown> answer;
    EXPECT_EQ(filter.Base()->QueryInterface(IID_IAMovieSetup, answer.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_TRUE(IsEqualIID(outer.lastQueried, IID_IAMovieSetup));

    filter.Base()->AddRef();
    // Exactly 1 after one AddRef means that the filter holds no reference of its own on the outer
    // object. COM aggregation demands this, as the two would otherwise keep each other alive.
    EXPECT_EQ(outer.References(), 1);
    filter.Base()->Release();
    // The AddRef and Release above went to the outer object, so the inner count still shows just
    // the OwnedFilter's reference.
    EXPECT_EQ(ReferencesOn(filter->InnerUnknown()), 1);
}

TEST_F(FilterCoreTest, NullOutPointersAreRefused)
{
    OwnedFilter filter;
    EXPECT_EQ(filter->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
    EXPECT_EQ(filter->GetSyncSource(nullptr), E_POINTER);
    EXPECT_EQ(filter->EnumPins(nullptr), E_POINTER);
    EXPECT_EQ(filter->FindPin(OLESTR("Pin 1"), nullptr), E_POINTER);
    EXPECT_EQ(filter->QueryFilterInfo(nullptr), E_POINTER);
    EXPECT_EQ(filter->InnerQueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
    // A call that is refused for its null pointer must not leave a reference behind.
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
}

TEST_F(FilterCoreTest, ReportsItsClassAndHasNoVendorInfo)
{
    OwnedFilter filter;
    // Starts as the null GUID so that a call which returns S_OK without writing the class would
    // fail the comparison.
    CLSID classId = GUID_NULL;
    ASSERT_EQ(filter->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, kTestFilterClass));
    LPWSTR vendor = nullptr;
    EXPECT_EQ(filter->QueryVendorInfo(&vendor), E_NOTIMPL);
}

// Three pins: the first two connected (with allocators), the third not.
class FilterStateTest : public LiveObjectsBalanced {
protected:
    FilterStateTest()
    {
        for (int index = 0; index < 2; ++index) {
            // Each connected pin gets an allocator because stopping a connected pin without one
            // returns VFW_E_NO_ALLOCATOR, which would spoil the S_OK expected from Stop.
            ConnectFromPeer(filter->Pin(index), peers[index], &allocators[index]);
        }
    }

    // Clears what the calls that set up a test have counted, on the unconnected pin too, so that
    // later numbers belong to the call under test alone.
    void ForgetPinCalls()
    {
        for (int index = 0; index < 3; ++index) {
            TestPin& pin = filter->Pin(index);
            pin.activations = 0;
            pin.deactivations = 0;
            pin.runs.clear();
        }
        filter->pauses = 0;
    }

    FILTER_STATE State()
    {
        // Starts as State_Running so that a GetState that writes nothing cannot pass for stopped
        // or paused. The check below is an EXPECT because gtest's ASSERT macros cannot be used in
        // a function that returns a value.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(filter->GetState(INFINITE_WAIT, &state), S_OK);
        return state;
    }

    static constexpr DWORD INFINITE_WAIT = 0xFFFFFFFF;
    FakePeerPin peers[2];
    FakeAllocator allocators[2];
    // Declared last and so destroyed first, while the peers and allocators its pins refer to still
    // exist.
    OwnedFilter filter{nullptr, 3};
};

// One cell of the state table: the state to start in, the call to make, the calls that each
// connected pin must see, and the state that must follow.
struct StateCase {
    const char* name;
    FILTER_STATE from;
    enum Call {
        Stop,
        Pause,
        Run
    } call;
    int activations;
    int deactivations;
    int runs;
    FILTER_STATE to;
};

class StateTable : public FilterStateTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTable, CallsConnectedPinsOnlyAndReachesTheState)
{
    const StateCase& c = GetParam();
    // A new filter is already stopped, so rows that start from State_Stopped need no call here.
    if (c.from == State_Paused) {
        ASSERT_EQ(filter->Pause(), S_OK);
    } else if (c.from == State_Running) {
        ASSERT_EQ(filter->Run(0), S_OK);
    }
    // Without this the setup would be counted as well: StopFromPaused expects 0 activations, yet
    // the Pause above has just made one on each connected pin.
    ForgetPinCalls();

    // A failure code to begin with, so that a row whose call matches no case cannot pass.
    HRESULT result = E_UNEXPECTED;
    switch (c.call) {
    case StateCase::Stop:
        result = filter->Stop();
        break;
    case StateCase::Pause:
        result = filter->Pause();
        break;
    case StateCase::Run:
        // The setup runs with 0, so a recorded 500 can only come from this call.
        result = filter->Run(500);
        break;
    }
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(State(), c.to);
    for (int index = 0; index < 2; ++index) {
        TestPin& pin = filter->Pin(index);
        EXPECT_EQ(pin.activations, c.activations) << "pin " << index;
        EXPECT_EQ(pin.deactivations, c.deactivations) << "pin " << index;
        // An ASSERT, since the element is read next and going on with an empty vector would read
        // past its end.
        ASSERT_EQ(pin.runs.size(), static_cast<std::size_t>(c.runs)) << "pin " << index;
        if (c.runs == 1) {
            EXPECT_EQ(pin.runs[0], 500);
        }
    }
    TestPin& unconnected = filter->Pin(2);
    EXPECT_EQ(unconnected.activations + unconnected.deactivations, 0);
    EXPECT_TRUE(unconnected.runs.empty());
}

// RunFromStopped shows both steps at once: 1 activation from the pause it passes through, then 1
// run. RunFromRunning expects S_OK with no pin call at all, and PauseFromRunning changes the state
// without telling the pins.
INSTANTIATE_TEST_SUITE_P(
    FilterCore, StateTable,
    ::testing::Values(StateCase{"PauseFromStopped", State_Stopped, StateCase::Pause, 1, 0, 0, State_Paused},
                      StateCase{"PauseFromPaused", State_Paused, StateCase::Pause, 0, 0, 0, State_Paused},
                      StateCase{"PauseFromRunning", State_Running, StateCase::Pause, 0, 0, 0, State_Paused},
                      StateCase{"RunFromStopped", State_Stopped, StateCase::Run, 1, 0, 1, State_Running},
                      StateCase{"RunFromPaused", State_Paused, StateCase::Run, 0, 0, 1, State_Running},
                      StateCase{"RunFromRunning", State_Running, StateCase::Run, 0, 0, 0, State_Running},
                      StateCase{"StopFromPaused", State_Paused, StateCase::Stop, 0, 1, 0, State_Stopped},
                      StateCase{"StopFromRunning", State_Running, StateCase::Stop, 0, 1, 0, State_Stopped},
                      StateCase{"StopFromStopped", State_Stopped, StateCase::Stop, 0, 0, 0, State_Stopped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterStateTest, RunFromStoppedGoesThroughTheDerivedPause)
{
    ASSERT_EQ(filter->Run(0), S_OK);
    // Only Run was called, yet one pause is counted: Run on a stopped filter goes through the
    // overridable Pause, so a derived class's own pause work is not skipped.
    EXPECT_EQ(filter->pauses, 1);
}

TEST_F(FilterStateTest, StopDeactivatesEveryPinAndReturnsTheFirstError)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    filter->Pin(0).deactivateResult = E_ABORT;
    filter->Pin(1).deactivateResult = E_FAIL;
    // Both pins fail, and the error of pin 0 is the one returned. Pin 1 is still deactivated and
    // its allocator decommitted, and the filter ends up stopped in spite of the error.
    EXPECT_EQ(filter->Stop(), E_ABORT);
    EXPECT_EQ(filter->Pin(1).deactivations, 1);
    EXPECT_EQ(allocators[1].decommits, 1);
    EXPECT_EQ(State(), State_Stopped);
}

TEST_F(FilterStateTest, PauseStaysStoppedWhenAPinCannotActivate)
{
    filter->Pin(1).activateResult = E_OUTOFMEMORY;
    EXPECT_EQ(filter->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(State(), State_Stopped);
    // Pins are activated in order, so pin 0 had its call before pin 1 failed and ended the pause.
    EXPECT_EQ(filter->Pin(0).activations, 1);
}

TEST_F(FilterStateTest, RunKeepsTheNewStartTimeWhenTheDerivedPauseFails)
{
    FakeClock clock;
    clock.now = 1000;
    ASSERT_EQ(filter->SetSyncSource(&clock), S_OK);
    filter->pauseFailure = E_ABORT;
    EXPECT_EQ(filter->Run(400), E_ABORT);
    EXPECT_EQ(State(), State_Stopped);
    REFERENCE_TIME streamTime = 0;
    ASSERT_EQ(filter->CurrentStreamTime(&streamTime), S_OK);
    // Stream time is clock time minus start time: 1000 - 400 = 600. The start time is therefore
    // stored before the pause is tried and is kept when that fails.
    EXPECT_EQ(streamTime, 600);
    // The clock is local to this test and dies before the fixture's filter, so the filter has to
    // let go of it here.
    filter->SetSyncSource(nullptr);
}

TEST_F(FilterStateTest, RunStaysPausedWhenAPinCannotRun)
{
    filter->Pin(0).runResult = E_FAIL;
    EXPECT_EQ(filter->Run(0), E_FAIL);
    // The pause inside Run had already succeeded when pin 0 refused to run, so the filter stays
    // paused and does not fall back to stopped.
    EXPECT_EQ(State(), State_Paused);
}

TEST_F(FilterStateTest, RunWhileRunningOnlyReplacesTheStartTime)
{
    FakeClock clock;
    clock.now = 900;
    filter->SetSyncSource(&clock);
    ASSERT_EQ(filter->Run(100), S_OK);
    ForgetPinCalls();
    ASSERT_EQ(filter->Run(300), S_OK);
    EXPECT_TRUE(filter->Pin(0).runs.empty());
    REFERENCE_TIME streamTime = 0;
    ASSERT_EQ(filter->CurrentStreamTime(&streamTime), S_OK);
    // 900 - 300 = 600. With the start time of the first Run it would be 900 - 100 = 800.
    EXPECT_EQ(streamTime, 600);
    filter->SetSyncSource(nullptr);
}

TEST_F(FilterCoreTest, StreamTimeNeedsAClockAndPassesItsErrorOn)
{
    OwnedFilter filter;
    REFERENCE_TIME time = 0;
    EXPECT_EQ(filter->CurrentStreamTime(&time), VFW_E_NO_CLOCK);
    FakeClock clock;
    clock.result = E_UNEXPECTED;
    filter->SetSyncSource(&clock);
    EXPECT_EQ(filter->CurrentStreamTime(&time), E_UNEXPECTED);
    filter->SetSyncSource(nullptr);
}

TEST_F(FilterCoreTest, SyncSourceHoldsOneReferenceOnTheClock)
{
    OwnedFilter filter;
    ComPtr<IReferenceClock> held;
    ASSERT_EQ(filter->GetSyncSource(held.Put()), S_OK);
    // Having no clock is not an error for GetSyncSource: it returns S_OK with a null pointer.
    EXPECT_EQ(held.Get(), nullptr);

    FakeClock first;
    FakeClock second;
    ASSERT_EQ(filter->SetSyncSource(&first), S_OK);
    EXPECT_EQ(first.References(), 1);
    ASSERT_EQ(filter->GetSyncSource(held.Put()), S_OK);
    EXPECT_EQ(held.Get(), &first);
    EXPECT_EQ(first.References(), 2);
    // Gives back the reference that GetSyncSource added, so that the filter's own is the last one
    // and replacing the clock can bring the count to 0.
    held.Reset();

    ASSERT_EQ(filter->SetSyncSource(&second), S_OK);
    EXPECT_EQ(first.References(), 0);
    EXPECT_EQ(second.References(), 1);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(second.References(), 0);
}

TEST_F(FilterCoreTest, FindPinHandsOutTheNamedPinCountedOnTheFilter)
{
    OwnedFilter filter;
    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(OLESTR("Pin 2"), pin.Put()), S_OK);
    EXPECT_EQ(pin.Get(), filter->Pin(1).PinInterface());
    // One reference for the OwnedFilter and one for the pin: a pin handed out counts on its filter
    // and so keeps it alive.
    EXPECT_EQ(ReferencesOn(filter.Base()), 2);
    pin.Reset();

    // Begins as a valid pin so that the check for null shows that a failed search clears the
    // pointer.
    IPin* missing = filter->Pin(0).PinInterface();
    EXPECT_EQ(filter->FindPin(OLESTR("Pin 3"), &missing), VFW_E_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(filter->FindPin(nullptr, &missing), E_POINTER);
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
}

TEST_F(FilterCoreTest, FilterInfoCarriesTheNameCutToFitAndTheGraph)
{
    OwnedFilter filter;
    FILTER_INFO info;
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);

    RecordingGraph graph;
    // FILTER_INFO has room for 128 characters including the terminator, so 130 are cut to 127.
    const std::basic_string<WCHAR> longName(130, static_cast<WCHAR>('n'));
    ASSERT_EQ(filter->JoinFilterGraph(&graph, longName.c_str()), S_OK);
    // The filter keeps the graph without a reference. The graph owns its filters, and a counted
    // pointer back would be a cycle.
    EXPECT_EQ(graph.References(), 0);
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::basic_string<WCHAR>(info.achName), longName.substr(0, 127));
    EXPECT_EQ(info.pGraph, &graph);
    EXPECT_EQ(graph.References(), 1);
    // QueryFilterInfo adds a reference on the graph for the caller, who must release it.
    info.pGraph->Release();
    filter->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(FilterCoreTest, LeavingTheGraphClearsNameGraphAndEventSink)
{
    OwnedFilter filter;
    RecordingGraph graph;
    ASSERT_EQ(filter->JoinFilterGraph(&graph, OLESTR("Muxer")), S_OK);
    EXPECT_EQ(filter->PostEvent(EC_USERABORT, 0, 0), S_OK);
    ASSERT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
    // Outside a graph there is no event sink, so the event is answered with E_NOTIMPL and the
    // graph's record stays at the one event sent before.
    EXPECT_EQ(filter->PostEvent(EC_USERABORT, 0, 0), E_NOTIMPL);
    EXPECT_EQ(graph.Events().size(), 1u);
    FILTER_INFO info;
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(FilterCoreTest, GraphWithoutEventSinkTakesNoEvents)
{
    OwnedFilter filter;
    RecordingGraph graph;
    // Makes the graph refuse the query for its event sink. Joining must still succeed, as the sink
    // is optional.
    graph.Refuse(IID_IMediaEventSink);
    ASSERT_EQ(filter->JoinFilterGraph(&graph, nullptr), S_OK);
    EXPECT_EQ(filter->PostEvent(EC_COMPLETE, 0, 0), E_NOTIMPL);
    EXPECT_TRUE(graph.Events().empty());
    EXPECT_EQ(graph.References(), 0);
    filter->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(FilterCoreTest, CompletionNamesTheFilterOtherEventsPassUnchanged)
{
    OwnedFilter filter;
    RecordingGraph graph;
    filter->JoinFilterGraph(&graph, nullptr);
    // For EC_COMPLETE the 12345 is replaced by the filter's base interface pointer, while the 7
    // goes through as given.
    EXPECT_EQ(filter->PostEvent(EC_COMPLETE, 7, 12345), S_OK);
    // The next event is still recorded, but the sink's answer of E_FAIL must come back from
    // PostEvent.
    graph.AnswerNotifyWith(E_FAIL);
    EXPECT_EQ(filter->PostEvent(EC_ERRORABORT, VFW_E_NOT_FOUND, 99), E_FAIL);
    ASSERT_EQ(graph.Events().size(), 2u);
    EXPECT_EQ(graph.Events()[0].code, EC_COMPLETE);
    EXPECT_EQ(graph.Events()[0].param1, 7);
    EXPECT_EQ(graph.Events()[0].param2, reinterpret_cast<LONG_PTR>(filter.Base()));
    EXPECT_EQ(graph.Events()[1].code, EC_ERRORABORT);
    EXPECT_EQ(graph.Events()[1].param1, static_cast<LONG_PTR>(VFW_E_NOT_FOUND));
    EXPECT_EQ(graph.Events()[1].param2, 99);
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
    filter->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(FilterCoreTest, FilterWithoutSetupRecordNeitherRegistersNorUnregisters)
{
    OwnedFilter filter;
    // S_FALSE is a success code, so a filter with nothing to register does not fail its
    // installation.
    EXPECT_EQ(filter->Register(), S_FALSE);
    EXPECT_EQ(filter->Unregister(), S_FALSE);
}

TEST_F(FilterCoreTest, LastReleaseThroughAnyInterfaceDestroysTheFilterOnce)
{
    int destructions = 0;
    OwnedFilter filter;
    filter->onDestroy = [&](TestFilter&) { ++destructions; };
    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(OLESTR("Pin 1"), pin.Put()), S_OK);
    // Drops the owner's reference. The pin still holds one, so the filter must live on until the
    // pin is released.
    filter.Reset();
    EXPECT_EQ(destructions, 0);
    pin.Reset();
    EXPECT_EQ(destructions, 1);
}

} // namespace
} // namespace orvelle::test

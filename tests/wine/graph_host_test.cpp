// Wine's Filter Graph Manager as the recording application and the muxer
// filter meet it: the interfaces each side asks for, events posted through the
// graph's sink reaching the application, and the state changes of a graph.
#include "tests/wine/com_apartment.h"
#include "tests/wine/graph_host.h"
#include "tests/wine/sink_probe.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvelle::wine {
namespace {

class GraphHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(apartment.Result(), S_OK);
        ASSERT_EQ(host.Create(), S_OK);
    }

    ComApartment apartment;
    GraphHost host;
};

struct GraphInterface {
    const char* name;
    const IID* iid;
};

// The application's interfaces, and those a filter reaches from the
// IFilterGraph it is given when it joins the graph.
const GraphInterface graphInterfaces[] = {
    {"IGraphBuilder", &IID_IGraphBuilder}, {"IFilterGraph", &IID_IFilterGraph},
    {"IMediaControl", &IID_IMediaControl}, {"IMediaEvent", &IID_IMediaEvent},
    {"IMediaEventEx", &IID_IMediaEventEx}, {"IMediaEventSink", &IID_IMediaEventSink},
    {"IMediaFilter", &IID_IMediaFilter},
};

TEST_F(GraphHostTest, AnswersTheInterfacesOfTheApplicationAndOfItsFilters)
{
    for (const GraphInterface& wanted : graphInterfaces) {
        SCOPED_TRACE(wanted.name);
        ComPtr<IUnknown> answer;
        EXPECT_EQ(host.Builder()->QueryInterface(*wanted.iid, answer.PutVoid()), S_OK);
        EXPECT_TRUE(answer);
    }
}

struct PostedEvent {
    const char* name;
    long code;
    HRESULT first;
};

// What the muxer posts when its writer fails, and what a pin posts for a
// refused media type change.
const PostedEvent postedEvents[] = {
    {"file cannot be created", EC_ERRORABORT, static_cast<HRESULT>(0x80040301)},
    {"sample cannot be written", EC_ERRORABORT, static_cast<HRESULT>(0x80040302)},
    {"type change refused", EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED},
};

TEST_F(GraphHostTest, HandsTheApplicationAnEventPostedThroughItsSink)
{
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(host.Builder()->QueryInterface(IID_IMediaEventSink, sink.PutVoid()), S_OK);
    for (const PostedEvent& posted : postedEvents) {
        SCOPED_TRACE(posted.name);
        ASSERT_EQ(sink->Notify(posted.code, static_cast<LONG_PTR>(posted.first), 0), S_OK);
        GraphEvent taken;
        ASSERT_EQ(host.NextEvent(5000, &taken), S_OK);
        EXPECT_EQ(taken.code, posted.code);
        EXPECT_EQ(taken.first, static_cast<LONG_PTR>(posted.first));
        EXPECT_EQ(taken.second, 0);
    }
    GraphEvent none;
    EXPECT_EQ(host.NextEvent(0, &none), E_ABORT);
}

TEST_F(GraphHostTest, HandsTheApplicationAnErrorPostedFromAStreamingThreadWhileRunning)
{
    const ComPtr<SinkProbe> probe = SinkProbe::Create(SinkProbe::Renderer::Declared);
    ASSERT_TRUE(probe);
    ASSERT_EQ(host.Builder()->AddFilter(probe.Get(), L"sink"), S_OK);
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(host.Builder()->QueryInterface(IID_IMediaEventSink, sink.PutVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(host.Control()->Run()));

    const HRESULT cannotCreate = static_cast<HRESULT>(0x80040301);
    HRESULT notified = E_FAIL;
    std::thread worker([&] { notified = sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(cannotCreate), 0); });
    worker.join();
    EXPECT_EQ(notified, S_OK);

    GraphEvent taken;
    ASSERT_EQ(host.WaitForEvent(EC_ERRORABORT, 10000, &taken), S_OK);
    EXPECT_EQ(taken.first, static_cast<LONG_PTR>(cannotCreate));
    EXPECT_EQ(host.WaitForEvent(EC_ERRORABORT, 0, &taken), E_ABORT);

    EXPECT_EQ(host.Control()->Stop(), S_OK);
    EXPECT_EQ(host.Builder()->RemoveFilter(probe.Get()), S_OK);
}

// Wine answers the first GetEvent after the queue has been emptied with
// E_ABORT at once, whatever its timeout; WaitForEvent must wait on.
TEST_F(GraphHostTest, WaitsForAnEventPostedAfterTheQueueWasEmptied)
{
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(host.Builder()->QueryInterface(IID_IMediaEventSink, sink.PutVoid()), S_OK);
    ASSERT_EQ(sink->Notify(EC_USER, 0, 0), S_OK);
    GraphEvent taken;
    ASSERT_EQ(host.NextEvent(5000, &taken), S_OK);
    ASSERT_EQ(taken.code, EC_USER);

    const HRESULT cannotWrite = static_cast<HRESULT>(0x80040302);
    // Meant to come while the wait is on; coming before it does no harm.
    std::thread late([&] {
        Sleep(200);
        sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(cannotWrite), 0);
    });
    const HRESULT waited = host.WaitForEvent(EC_ERRORABORT, 30000, &taken);
    late.join();
    ASSERT_EQ(waited, S_OK);
    EXPECT_EQ(taken.first, static_cast<LONG_PTR>(cannotWrite));
}

TEST_F(GraphHostTest, RunsPausesAndStopsAGraphWithoutFilters)
{
    OAFilterState state = -1;
    ASSERT_EQ(host.State(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    EXPECT_TRUE(SUCCEEDED(host.Control()->Pause()));
    ASSERT_EQ(host.State(5000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);

    EXPECT_TRUE(SUCCEEDED(host.Control()->Run()));
    ASSERT_EQ(host.State(5000, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    EXPECT_EQ(host.Control()->Stop(), S_OK);
    ASSERT_EQ(host.State(5000, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

struct CompletionCase {
    const char* name;
    SinkProbe::Renderer renderer;
    HRESULT waited;
    long code;
};

// The graph waits for an EC_COMPLETE from each filter that calls itself a
// renderer and forwards one of its own once all have come; from any other
// filter, EC_COMPLETE is taken in and dropped. A sink that wants a recording
// application's WaitForCompletion to end must therefore answer
// IAMFilterMiscFlags.
const CompletionCase completionCases[] = {
    {"declared renderer", SinkProbe::Renderer::Declared, S_OK, EC_COMPLETE},
    {"undeclared renderer", SinkProbe::Renderer::Undeclared, E_ABORT, 0},
};

TEST_F(GraphHostTest, CompletesWhenEverySinkThatIsARendererHasPostedComplete)
{
    for (const CompletionCase& wanted : completionCases) {
        SCOPED_TRACE(wanted.name);
        GraphHost graph;
        ASSERT_EQ(graph.Create(), S_OK);
        const ComPtr<SinkProbe> sink = SinkProbe::Create(wanted.renderer);
        ASSERT_TRUE(sink);
        ASSERT_EQ(graph.Builder()->AddFilter(sink.Get(), L"sink"), S_OK);
        ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));

        long code = -1;
        EXPECT_EQ(graph.Events()->WaitForCompletion(0, &code), E_ABORT);
        EXPECT_EQ(code, 0);

        ASSERT_EQ(sink->PostComplete(), S_OK);
        code = -1;
        EXPECT_EQ(graph.Events()->WaitForCompletion(wanted.waited == S_OK ? 10000 : 500, &code), wanted.waited);
        EXPECT_EQ(code, wanted.code);
        if (wanted.code == 0) {
            GraphEvent queued;
            while (graph.NextEvent(0, &queued) == S_OK) {
                EXPECT_NE(queued.code, EC_COMPLETE);
            }
        }

        EXPECT_EQ(graph.Control()->Stop(), S_OK);
        EXPECT_EQ(graph.Builder()->RemoveFilter(sink.Get()), S_OK);
    }
}

TEST_F(GraphHostTest, RefusesToWaitForCompletionWhileStopped)
{
    long code = -1;
    EXPECT_EQ(host.Events()->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
}

} // namespace
} // namespace orvelle::wine

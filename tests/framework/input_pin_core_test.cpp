/*
 * Tests an input pin as an upstream peer would use it: allocators, the check that decides whether
 * samples are taken, reading samples, type changes, flushing, end of stream and blocking. Samples
 * pass a gate that depends on the filter's state, on flushing and on an earlier runtime error, and
 * are then read into one record that the tests inspect. A refused type change closes the gate
 * until a flush ends or the filter stops. The tests therefore drive filter and pin together and
 * watch the graph for the events that result.
 */
#include "framework/input_pin_core.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// One connected pin with an allocator, in a filter that is a graph member.
class InputPinTest : public LiveObjectsBalanced {
protected:
    InputPinTest()
    {
        ConnectFromPeer(Pin(), peer, &allocator);
        filter->JoinFilterGraph(&graph, OLESTR("Test"));
    }
    // Takes the filter out of the graph while both still exist.
    ~InputPinTest() override { filter->JoinFilterGraph(nullptr, nullptr); }

    TestPin& Pin() { return filter->Pin(0); }
    IMemInputPin* Input() { return Pin().MemInputPin(); }

    RecordingGraph graph;
    FakePeerPin peer;
    FakeAllocator allocator;
    // Declared after the graph, peer and allocator, so it is destroyed before the objects it
    // refers to.
    OwnedFilter filter{nullptr, 1};
};

TEST_F(InputPinTest, NotifyAllocatorHoldsOneReferenceOnTheLatest)
{
    EXPECT_EQ(allocator.References(), 1);
    ASSERT_EQ(Input()->NotifyAllocator(&allocator, TRUE), S_OK);
    // Being handed the allocator it already has must leave the pin with one reference, neither two
    // nor none.
    EXPECT_EQ(allocator.References(), 1);

    FakeAllocator other;
    ASSERT_EQ(Input()->NotifyAllocator(&other, FALSE), S_OK);
    EXPECT_EQ(allocator.References(), 0);
    EXPECT_EQ(other.References(), 1);
    ComPtr<IMemAllocator> held;
    ASSERT_EQ(Input()->GetAllocator(held.Put()), S_OK);
    EXPECT_EQ(held.Get(), &other);
    // Leaves the pin's reference as the last one, so that Disconnect can bring the count to 0.
    held.Reset();

    EXPECT_EQ(Input()->NotifyAllocator(nullptr, FALSE), E_POINTER);
    EXPECT_EQ(Input()->GetAllocator(nullptr), E_POINTER);
    ALLOCATOR_PROPERTIES properties{};
    EXPECT_EQ(Input()->GetAllocatorRequirements(&properties), E_NOTIMPL);
    ASSERT_EQ(Pin().Disconnect(), S_OK);
    EXPECT_EQ(other.References(), 0);
    // Disconnecting decommits the allocator as well as releasing it.
    EXPECT_EQ(other.decommits, 1);
}

TEST_F(InputPinTest, StopWithoutAnAllocatorStillStopsTheFilter)
{
    FakePeerPin secondPeer;
    OwnedFilter bare{nullptr, 1};
    ConnectFromPeer(bare->Pin(0), secondPeer);
    ASSERT_EQ(bare->Pause(), S_OK);
    // The error is reported, but it must not keep the filter from reaching the stopped state,
    // which is read next.
    EXPECT_EQ(bare->Stop(), VFW_E_NO_ALLOCATOR);
    FILTER_STATE state = State_Running;
    bare->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
}

// One combination of the three conditions that can close the gate, with the answer expected both
// from the status check and from Receive.
struct GateCase {
    const char* name;
    FILTER_STATE state;
    bool flushing;
    bool runtimeError;
    HRESULT expected;
};

class StreamingGate : public InputPinTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(StreamingGate, ClosesForStopFlushAndRuntimeErrorInThatOrder)
{
    const GateCase& c = GetParam();
    if (c.runtimeError) {
        // Reach the runtime-error state the way a stream does: a refused change.
        ASSERT_EQ(filter->Pause(), S_OK);
        // Refuses whatever type is offered, so the sample below triggers the runtime error.
        Pin().accept = [](const AM_MEDIA_TYPE*) { return E_INVALIDARG; };
        TestType audio{MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1};
        FakeSample changing;
        changing.changedType = &audio;
        ASSERT_EQ(Input()->Receive(&changing), VFW_E_INVALIDMEDIATYPE);
    }
    // Comes after the block above, which needs the paused filter for its sample. Going from paused
    // to paused or running does not clear the runtime error.
    if (c.state == State_Running) {
        ASSERT_EQ(filter->Run(0), S_OK);
    } else if (c.state == State_Paused) {
        ASSERT_EQ(filter->Pause(), S_OK);
    }
    if (c.flushing) {
        ASSERT_EQ(Pin().BeginFlush(), S_OK);
    }
    EXPECT_EQ(Pin().StreamingStatus(), c.expected);
    FakeSample sample;
    EXPECT_EQ(Input()->Receive(&sample), c.expected);
    // A closed gate must answer before the sample is looked at, so the sample is queried just when
    // S_OK is expected.
    EXPECT_EQ(sample.queries > 0, c.expected == S_OK);
    filter->Stop();
}

// The rows with two conditions fix the order of the checks: stopped wins over flushing
// (VFW_E_WRONG_STATE, not S_FALSE), and flushing wins over a runtime error (S_FALSE, not
// VFW_E_RUNTIME_ERROR).
INSTANTIATE_TEST_SUITE_P(InputPinCore, StreamingGate,
                         ::testing::Values(GateCase{"Stopped", State_Stopped, false, false, VFW_E_WRONG_STATE},
                                           GateCase{"StoppedWhileFlushing", State_Stopped, true, false,
                                                    VFW_E_WRONG_STATE},
                                           GateCase{"Paused", State_Paused, false, false, S_OK},
                                           GateCase{"Running", State_Running, false, false, S_OK},
                                           GateCase{"Flushing", State_Paused, true, false, S_FALSE},
                                           GateCase{"FlushingAfterRuntimeError", State_Paused, true, true, S_FALSE},
                                           GateCase{"RuntimeError", State_Running, false, true, VFW_E_RUNTIME_ERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputPinTest, EndFlushOpensTheGateAgain)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(Pin().BeginFlush(), S_OK);
    FakeSample sample;
    EXPECT_EQ(Input()->Receive(&sample), S_FALSE);
    ASSERT_EQ(Pin().EndFlush(), S_OK);
    // The same sample that was turned away during the flush is now taken.
    EXPECT_EQ(Input()->Receive(&sample), S_OK);
    EXPECT_EQ(Input()->Receive(nullptr), E_POINTER);
    filter->Stop();
}

TEST_F(InputPinTest, SampleWithoutSample2IsReadThroughItsOwnMethods)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    FakeSample sample;
    sample.discontinuity = true;
    sample.preroll = true;
    sample.syncPoint = true;
    // A success code that says the sample has no stop time of its own. The pin still marks both
    // times as valid and takes over the stop of 41 that came with it.
    sample.timeResult = VFW_S_NO_STOP_TIME;
    sample.startTime = 40;
    sample.stopTime = 41;
    sample.actualLength = 9;
    ASSERT_EQ(Input()->Receive(&sample), S_OK);
    const AM_SAMPLE2_PROPERTIES& read = Pin().ReceivedSample();
    EXPECT_EQ(read.cbData, sizeof(AM_SAMPLE2_PROPERTIES));
    EXPECT_EQ(read.dwSampleFlags,
              static_cast<DWORD>(AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL | AM_SAMPLE_SPLICEPOINT |
                                 AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    EXPECT_EQ(read.tStart, 40);
    EXPECT_EQ(read.tStop, 41);
    // The record points into the sample's own buffer; nothing is copied.
    EXPECT_EQ(read.pbBuffer, sample.bytes);
    EXPECT_EQ(read.lActual, 9);
    EXPECT_EQ(read.cbBuffer, static_cast<LONG>(sizeof(sample.bytes)));
    EXPECT_EQ(read.pMediaType, nullptr);

    FakeSample plain;
    ASSERT_EQ(Input()->Receive(&plain), S_OK);
    // The record is reused, so a sample without any properties must clear the flags left by the
    // one before.
    EXPECT_EQ(Pin().ReceivedSample().dwSampleFlags, 0u);
    filter->Stop();
}

TEST_F(InputPinTest, AcceptedTypeChangeKeepsTheConnectionTypeAndFreesTheChange)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    FakeUnknown typeObject;
    TestType changed{MEDIATYPE_Video, NumberedSubtype(7), FORMAT_VideoInfo, {1}};
    // The object's count reveals who holds the type: 1 for changed itself, 2 while the pin keeps a
    // copy.
    changed.pUnk = &typeObject;
    typeObject.AddRef();
    FakeSample changing;
    changing.changedType = &changed;

    ASSERT_EQ(Input()->Receive(&changing), S_OK);
    const AM_SAMPLE2_PROPERTIES& read = Pin().ReceivedSample();
    EXPECT_NE(read.dwSampleFlags & AM_SAMPLE_TYPECHANGED, 0u);
    ASSERT_NE(read.pMediaType, nullptr);
    EXPECT_TRUE(IsEqualGUID(read.pMediaType->subtype, NumberedSubtype(7)));
    // An accepted change is visible in the sample record but does not replace the connection's
    // type.
    EXPECT_TRUE(IsEqualGUID(Pin().ConnectionType().subtype, MEDIASUBTYPE_H264));

    // The sample's copy stays readable until the next sample, then goes.
    EXPECT_EQ(typeObject.References(), 2);
    FakeSample plain;
    ASSERT_EQ(Input()->Receive(&plain), S_OK);
    EXPECT_EQ(typeObject.References(), 1);
    filter->Stop();
}

// Selects how the pin is brought out of its runtime error: by stopping the filter or by a complete
// flush.
struct RecoveryCase {
    const char* name;
    bool byStop;
};

class RefusedTypeChange : public InputPinTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RefusedTypeChange, AbortsOnceAndRefusesSamplesUntilFlushOrStop)
{
    ASSERT_EQ(filter->Run(0), S_OK);
    // Video stays acceptable, so the audio type in the sample is what gets refused.
    Pin().accept = [](const AM_MEDIA_TYPE* type) {
        return type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Video) ? S_OK : E_INVALIDARG;
    };
    TestType audio{MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1};
    FakeSample changing;
    changing.changedType = &audio;
    EXPECT_EQ(Input()->Receive(&changing), VFW_E_INVALIDMEDIATYPE);
    // The refusal calls the pin's end-of-stream handling once, yet no end of stream is recorded,
    // so the aborted stream cannot be taken for a completed one.
    EXPECT_EQ(Pin().endOfStreams, 1);
    EXPECT_FALSE(Pin().HasEndOfStream());
    ASSERT_EQ(graph.Events().size(), 1u);
    EXPECT_EQ(graph.Events()[0].code, EC_ERRORABORT);
    // The graph is told VFW_E_TYPE_NOT_ACCEPTED, while the caller of Receive got
    // VFW_E_INVALIDMEDIATYPE.
    EXPECT_EQ(graph.Events()[0].param1, static_cast<LONG_PTR>(VFW_E_TYPE_NOT_ACCEPTED));
    EXPECT_EQ(graph.Events()[0].param2, 0);

    FakeSample plain;
    EXPECT_EQ(Input()->Receive(&plain), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(Pin().EndOfStream(), VFW_E_RUNTIME_ERROR);
    // Later refusals return an error to the caller but send no further abort to the graph.
    EXPECT_EQ(graph.Events().size(), 1u);

    if (GetParam().byStop) {
        filter->Stop();
        // Stopping clears the error but also closes the gate, so the filter has to run again
        // before a sample can be taken.
        ASSERT_EQ(filter->Run(0), S_OK);
    } else {
        ASSERT_EQ(Pin().BeginFlush(), S_OK);
        ASSERT_EQ(Pin().EndFlush(), S_OK);
    }
    EXPECT_EQ(Input()->Receive(&plain), S_OK);
    filter->Stop();
}

INSTANTIATE_TEST_SUITE_P(InputPinCore, RefusedTypeChange,
                         ::testing::Values(RecoveryCase{"ClearedByEndFlush", false},
                                           RecoveryCase{"ClearedByStop", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputPinTest, ReceiveMultipleStopsAtTheFirstSampleNotTaken)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    Pin().accept = [](const AM_MEDIA_TYPE* type) {
        return type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Video) ? S_OK : E_INVALIDARG;
    };
    TestType audio{MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1};
    FakeSample first;
    FakeSample refused;
    refused.changedType = &audio;
    FakeSample third;
    IMediaSample* samples[] = {&first, &refused, &third};
    // A value no call here could count to, so the check below shows that the count was written.
    LONG processed = 99;
    EXPECT_EQ(Input()->ReceiveMultiple(samples, 3, &processed), VFW_E_INVALIDMEDIATYPE);
    // Counts the samples taken before the refused one, which is not included. The third is not
    // even queried.
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(third.queries, 0);

    ASSERT_EQ(Pin().BeginFlush(), S_OK);
    // The pin still has its runtime error from the refused sample, but flushing is checked first,
    // so the answer is S_FALSE.
    EXPECT_EQ(Input()->ReceiveMultiple(samples, 3, &processed), S_FALSE);
    EXPECT_EQ(processed, 0);
    // With no samples the gate is not consulted, so the answer is S_OK even during a flush.
    EXPECT_EQ(Input()->ReceiveMultiple(samples, 0, &processed), S_OK);
    EXPECT_EQ(processed, 0);
    EXPECT_EQ(Input()->ReceiveMultiple(nullptr, 1, &processed), E_POINTER);
    EXPECT_EQ(Input()->ReceiveMultiple(samples, 1, nullptr), E_POINTER);
    filter->Stop();
}

TEST_F(InputPinTest, ReceiveMultipleCountsEverySampleTaken)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    FakeSample first;
    FakeSample second;
    IMediaSample* samples[] = {&first, &second};
    LONG processed = 0;
    EXPECT_EQ(Input()->ReceiveMultiple(samples, 2, &processed), S_OK);
    EXPECT_EQ(processed, 2);
    filter->Stop();
}

TEST_F(InputPinTest, EndOfStreamWhileRunningCompletesOnce)
{
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(Pin().EndOfStream(), S_OK);
    // A repeated end of stream is accepted, but the graph must not hear of completion twice in one
    // run.
    EXPECT_EQ(Pin().EndOfStream(), S_OK);
    EXPECT_TRUE(Pin().HasEndOfStream());
    ASSERT_EQ(graph.CountOf(EC_COMPLETE), 1);
    EXPECT_EQ(graph.Events()[0].param1, 0);
    // The second parameter names the filter that has finished, so the graph can tell its filters
    // apart.
    EXPECT_EQ(graph.Events()[0].param2, reinterpret_cast<LONG_PTR>(filter.Base()));
    filter->Stop();
}

TEST_F(InputPinTest, EndOfStreamWhilePausedCompletesWhenTheFilterRuns)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(Pin().EndOfStream(), S_OK);
    // Completion is held back while paused and sent when the filter starts to run.
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 0);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 1);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    // Each run reports the ended stream once.
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 2);
    filter->Stop();
}

TEST_F(InputPinTest, EndOfStreamIsForgottenByStopAndFlushAndRefusedByTheGate)
{
    EXPECT_EQ(Pin().EndOfStream(), VFW_E_WRONG_STATE);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(Pin().EndOfStream(), S_OK);
    // Stopping drops the recorded end of stream, so the Run that follows has nothing to report and
    // the count stays 0.
    filter->Stop();
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_FALSE(Pin().HasEndOfStream());
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 0);

    // The filter is running, so this completes at once and is the first of the two events counted
    // below.
    ASSERT_EQ(Pin().EndOfStream(), S_OK);
    ASSERT_EQ(Pin().BeginFlush(), S_OK);
    EXPECT_EQ(Pin().EndOfStream(), S_FALSE);
    ASSERT_EQ(Pin().EndFlush(), S_OK);
    EXPECT_FALSE(Pin().HasEndOfStream());
    // The flush must clear the mark for a sent completion too, or the next end of stream would go
    // unreported.
    EXPECT_FALSE(Pin().HasSignalledCompletion());
    ASSERT_EQ(Pin().EndOfStream(), S_OK);
    // One completion before the flush and one after it. The one refused during the flush adds
    // nothing.
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 2);
    filter->Stop();
}

TEST_F(InputPinTest, InputPinsAloneMayBlock)
{
    // For this call S_OK means that Receive may block and S_FALSE that it will not. This filter
    // has no output pin to ask, so the cautious answer is given.
    EXPECT_EQ(Input()->ReceiveCanBlock(), S_OK);
}

// What the pin downstream offers and answers, and what the input pin must then say about itself.
struct BlockCase {
    const char* name;
    bool downstreamHasMemInput;
    HRESULT downstreamAnswer;
    HRESULT expected;
};

class BlockingDownstream : public InputPinTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockingDownstream, DependsOnTheConnectedOutputsPeer)
{
    const BlockCase& c = GetParam();
    // Plays the input pin of the next filter, and is declared before the filter so that it
    // outlives the connection.
    FakePeerPin downstream(PINDIR_INPUT);
    downstream.canBlock = c.downstreamAnswer;
    if (!c.downstreamHasMemInput) {
        downstream.Refuse(IID_IMemInputPin);
    }
    OwnedFilter withOutput{nullptr, 1};
    withOutput->AddOutputPin(OLESTR("Out"));
    // The filter starts with one input pin at index 0, so the added output is at index 1.
    PinCore* output = withOutput->PinAt(1);
    TestType video{MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo};
    ASSERT_EQ(output->PinInterface()->ReceiveConnection(&downstream, &video), S_OK);
    EXPECT_EQ(withOutput->Pin(0).MemInputPin()->ReceiveCanBlock(), c.expected);
    // The remaining reference belongs to the connection. The one gained by asking the peer for its
    // IMemInputPin interface has been released.
    EXPECT_EQ(downstream.References(), 1);
    ASSERT_EQ(output->PinInterface()->Disconnect(), S_OK);
}

// The last row answers S_FALSE but refuses the interface through which that would be asked, so the
// pin has to assume that it may block and returns S_OK.
INSTANTIATE_TEST_SUITE_P(InputPinCore, BlockingDownstream,
                         ::testing::Values(BlockCase{"DownstreamNeverBlocks", true, S_FALSE, S_FALSE},
                                           BlockCase{"DownstreamMayBlock", true, S_OK, S_OK},
                                           BlockCase{"DownstreamWithoutMemInput", false, S_FALSE, S_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test

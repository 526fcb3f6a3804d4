// The filter's state changes driving the writer's worker: the rate it starts
// at, when it starts and stops, and what becomes of the samples around it.
#include "tests/filter/filter_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// Takes a muxer filter through Pause, Run and Stop against a clock the tests hold, and reads the
// worker's life from that clock: a new wait means a worker has started, a new stopped wait means
// one has ended. A test connects pins and names the output before it starts the filter, then
// awaits the first tick period so that the worker is known to be up before samples arrive. The
// queue and pending byte counts show what became of each sample. One test swaps in a second pin
// that refuses activation, so that Pause fails halfway.
constexpr REFERENCE_TIME FrameAt25 = UnitsPerSecond / 25;

class MuxFilterStates : public MuxFilterTest {
protected:
    FILTER_STATE State()
    {
        // Preset to State_Running, so that a GetState which wrote nothing would fail the checks
        // for stopped and paused.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(filter->GetState(0, &state), S_OK);
        return state;
    }

    // An access unit that starts a stream: its parameter sets become the
    // configuration entry, its slice one access unit.
    Bytes FirstAccessUnit() { return AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}); }
};

// Pin 1's type and pin 2's (either may be left unconnected), and the tick
// period that the worker's first wait shows: 1000 / rate ms, truncated.
struct RateCase {
    // Doubles as the googletest case name and the output file name, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    TestMediaType (*pin1)();
    TestMediaType (*pin2)();
    DWORD tickPeriod;
};

class TickRates : public MuxFilterStates, public testing::WithParamInterface<RateCase> {};

TEST_P(TickRates, WorkerTicksAtTheVideoFrameRate)
{
    const RateCase& rate = GetParam();
    if (rate.pin1 != nullptr) {
        Connect(video, 0, rate.pin1());
    }
    if (rate.pin2 != nullptr) {
        Connect(audio, 1, rate.pin2());
    }
    NameOutput(std::string(rate.name) + ".mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    // Waits are numbered from zero over the clock's whole life, so 0 is the wait of the first
    // worker started in this test.
    EXPECT_EQ(clock.AwaitTickPeriod(0), rate.tickPeriod);
}

TestMediaType Video30()
{
    // 333333 units of 100 ns make about 30 frames a second; 1000 / 30.00003 is 33.3 ms, which
    // truncates to the expected 33.
    return H264Type(333333);
}
TestMediaType Video50InVideoInfo2()
{
    // 10,000,000 / 200,000 is 50 frames a second, hence 20 ms; the duration has to be read from
    // the second video header layout.
    return H264Type(200000, 320, 240, FORMAT_VideoInfo2);
}
TestMediaType Video10InMpeg2VideoInfo()
{
    return H264Type(1000000, 320, 240, FORMAT_MPEG2Video);
}
TestMediaType Audio()
{
    return AacType();
}
TestMediaType VideoWithoutFormat()
{
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264);
}
TestMediaType VideoHeaderUnderAnAudioFormatType()
{
    // The bytes alone would give 30 frames a second. Since the format type says audio they must
    // not be read as a video header, so 40 ms is expected, not 33.
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_WaveFormatEx,
                         VideoHeaderBytes(FORMAT_VideoInfo, 333333));
}
TestMediaType VideoHeaderOneByteShort()
{
    Bytes header = VideoHeaderBytes(FORMAT_VideoInfo, 333333);
    // One byte less than the header structure needs. Reading the structure anyway would run past
    // the block, so the type must count as having no rate.
    header.pop_back();
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, header);
}
TestMediaType VideoWithZeroFrameDuration()
{
    // A zero duration cannot be divided by, so it must lead to the default rate and not to a
    // division.
    return H264Type(0);
}
TestMediaType VideoWithNegativeFrameDuration()
{
    return H264Type(-333333);
}

// 40 ms is the default of 25 frames a second, expected wherever no connected video type gives a
// usable duration. The row with audio on pin 1 shows that the rate is also found on pin 2.
INSTANTIATE_TEST_SUITE_P(
    Connections, TickRates,
    testing::Values(RateCase{"Video30", Video30, nullptr, 33},
                    RateCase{"Video50InVideoInfo2", Video50InVideoInfo2, nullptr, 20},
                    RateCase{"Video10InMpeg2VideoInfo", Video10InMpeg2VideoInfo, nullptr, 100},
                    RateCase{"AudioOnPin1Video30OnPin2", Audio, Video30, 33}, RateCase{"AudioOnly", Audio, nullptr, 40},
                    RateCase{"NothingConnected", nullptr, nullptr, 40},
                    RateCase{"VideoWithoutFormat", VideoWithoutFormat, nullptr, 40},
                    RateCase{"VideoHeaderUnderAnAudioFormatType", VideoHeaderUnderAnAudioFormatType, nullptr, 40},
                    RateCase{"VideoHeaderOneByteShort", VideoHeaderOneByteShort, nullptr, 40},
                    RateCase{"ZeroFrameDuration", VideoWithZeroFrameDuration, nullptr, 40},
                    RateCase{"NegativeFrameDuration", VideoWithNegativeFrameDuration, nullptr, 40}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// The clock holds the worker in its first wait, so a second worker or a restart would show at once
// as another wait or a stopped one.
TEST_F(MuxFilterStates, PauseOrRunOnAStartedFilterKeepsItsWorker)
{
    const std::filesystem::path output = NameOutput("kept.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    EXPECT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(State(), State_Paused);
    EXPECT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(State(), State_Running);
    // Still one wait after three Pauses and two Runs: moving between paused and running leaves the
    // worker alone.
    EXPECT_EQ(clock.WaitCount(), 1u);
    EXPECT_EQ(clock.StoppedWaitCount(), 0u);

    EXPECT_EQ(filter->Stop(), S_OK);
    // Counted straight after Stop returns, so Stop must not come back before the worker's wait has
    // ended.
    EXPECT_EQ(clock.StoppedWaitCount(), 1u);
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST_F(MuxFilterStates, RunOnAStoppedFilterStartsTheWorkerThroughPause)
{
    NameOutput("run.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(clock.AwaitTickPeriod(0), 40u);
    EXPECT_EQ(State(), State_Running);
    ASSERT_EQ(filter->Stop(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    // The second start gives the clock's second wait, hence index 1; the numbering goes on across
    // Stop.
    EXPECT_EQ(clock.AwaitTickPeriod(1), 40u);
}

// A pin that fails its activation, in the place of the muxer's second pin:
// FilterCore's Pause then fails after the muxer's Pause has started its
// worker. It fails only once the worker has made its first call and waits
// for its first tick, as a worker left running would.
class RefusingActivationPin final : public InputPinCore {
public:
    RefusingActivationPin(FilterCore& filter, const HeldClock& clock)
        : InputPinCore(filter, OLESTR("Refusing")), clock(clock)
    {}

    // Takes any type, so the test can connect it with an AAC type without the muxer's own rules
    // having a say.
    HRESULT AcceptType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT OnActivate() override
    {
        // Each Pause that gets this far has started one more worker, so the nth activation awaits
        // the nth wait. A Pause that activated its pins before starting the worker would not fit
        // this.
        EXPECT_NE(clock.AwaitTickPeriod(activations++), 0u);
        return refusal;
    }

    // Read at each activation, so the test can turn the refusal off between two starts of the same
    // filter.
    HRESULT refusal = E_OUTOFMEMORY;

private:
    const HeldClock& clock;
    std::size_t activations = 0;
};

// Puts the refusing pin behind index 1 only. Other indexes, out of range ones included, still go
// to MuxFilter, whose own second pin is merely hidden.
class MuxFilterWithRefusingPin final : public MuxFilter {
public:
    MuxFilterWithRefusingPin(HRESULT* result, HeldClock& clock)
        : MuxFilter(nullptr, result, clock), refusing(*this, clock)
    {}

    PinCore* PinAt(LONG index) override { return index == 1 ? &refusing : MuxFilter::PinAt(index); }

    RefusingActivationPin refusing;
};

TEST_F(MuxFilterStates, APauseWhosePinsFailToActivateStopsTheWorkerItStarted)
{
    // Declared first: the pin's connection holds it until the filter goes.
    UpstreamPin source;
    HRESULT created = E_FAIL;
    const OwnedObject<MuxFilterWithRefusingPin> refusingFilter(new MuxFilterWithRefusingPin(&created, clock));
    ASSERT_EQ(created, S_OK);
    ASSERT_EQ(video.ConnectTo(refusingFilter->PinAt(0)->PinInterface(), H264Type()), S_OK);
    ASSERT_EQ(source.ConnectTo(refusingFilter->PinAt(1)->PinInterface(), AacType()), S_OK);
    const std::filesystem::path output = FreshOutputPath("refused-activation.mp4");
    ASSERT_EQ(refusingFilter->SetFileName(Wide(output).c_str(), nullptr), S_OK);

    // The pin's own error must come back unchanged, after the worker that was already started has
    // been stopped again.
    EXPECT_EQ(refusingFilter->Pause(), E_OUTOFMEMORY);
    ASSERT_EQ(clock.StoppedWaitCount(), 1u) << "the worker was left running";
    // Run on a stopped filter goes through Pause, so it starts a second worker, meets the same
    // refusal and must stop that one too.
    EXPECT_EQ(refusingFilter->Run(0), E_OUTOFMEMORY);
    ASSERT_EQ(clock.StoppedWaitCount(), 2u) << "the worker was left running";
    FILTER_STATE state = State_Running;
    EXPECT_EQ(refusingFilter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    refusingFilter->refusing.refusal = S_OK;
    EXPECT_EQ(refusingFilter->Run(0), S_OK);
    // Two refused starts and this one make three waits. With only two of them stopped, the third
    // worker is still alive until Stop.
    EXPECT_EQ(clock.WaitCount(), 3u);
    EXPECT_EQ(clock.StoppedWaitCount(), 2u);
    EXPECT_EQ(refusingFilter->Stop(), S_OK);
    EXPECT_EQ(clock.StoppedWaitCount(), 3u);
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST_F(MuxFilterStates, PauseWithoutAFileNameReportsThatTheFileCannotBeCreated)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    // Pause has already returned S_OK; the file is opened by the worker, so its failure arrives
    // later, as an event that has to be waited for.
    ASSERT_TRUE(graph.WaitFor(EC_ERRORABORT));
    const std::vector<PostedEvent> events = graph.Events();
    ASSERT_EQ(events.size(), 1u);
    // The cast to HRESULT makes the code negative before it widens, so that on 64 bits it compares
    // equal to a sign-extended event parameter.
    EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(static_cast<HRESULT>(0x80040301)));
    EXPECT_EQ(events[0].param2, 0);
    EXPECT_EQ(State(), State_Paused);
    // The worker gave up before its first tick, yet the filter stays paused until someone stops
    // it.
    EXPECT_EQ(clock.WaitCount(), 0u);
    EXPECT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(State(), State_Stopped);
}

TEST_F(MuxFilterStates, AfterTheWriterFailedSamplesAreDroppedUntilTheNextRun)
{
    Connect(video, 0, H264Type());
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_TRUE(graph.WaitFor(EC_ERRORABORT));
    // No output was named, so the writer has failed by now. Twenty frames, starting at 0 to
    // 7,600,000, each get S_FALSE and leave nothing queued, so memory cannot grow behind a dead
    // writer.
    for (REFERENCE_TIME start = 0; start < 20 * FrameAt25; start += FrameAt25) {
        EXPECT_EQ(video.Deliver(FirstAccessUnit(), start, start + FrameAt25), S_FALSE);
    }
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);
    EXPECT_EQ(filter->PendingVideoBytes(), 0u);
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(State(), State_Stopped);

    NameOutput("after-failure.mp4");
    // The upstream side has to commit again after the Stop before it can deliver in the second
    // run.
    ASSERT_EQ(video.Commit(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    EXPECT_EQ(video.Deliver(FirstAccessUnit(), 0, FrameAt25), S_OK);
    // The configuration entry and one access unit: the failure of the first run does not carry
    // over.
    EXPECT_EQ(filter->QueuedEntryCount(), 2u);
}

TEST_F(MuxFilterStates, StoppedFilterRefusesSamplesAndEndsOfStream)
{
    Connect(video, 0, H264Type());
    EXPECT_EQ(video.Deliver(FirstAccessUnit(), 0, FrameAt25), VFW_E_WRONG_STATE);
    EXPECT_EQ(video.SendEndOfStream(), VFW_E_WRONG_STATE);
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);
    EXPECT_EQ(filter->PendingVideoBytes(), 0u);
    EXPECT_EQ(graph.Events().size(), 0u);
}

TEST_F(MuxFilterStates, SamplesWithoutTimesAreRefusedWithTheSamplesAnswer)
{
    Connect(video, 0, H264Type());
    Connect(audio, 1, AacType());
    NameOutput("untimed.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    EXPECT_EQ(video.Deliver(FirstAccessUnit(), 0, 0, SampleTimes::None), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(audio.Deliver(Bytes{0x21, 0x10, 0x05}, 0, 0, SampleTimes::None), VFW_E_SAMPLE_TIME_NOT_SET);
    // Neither refused sample may leave a trace, not even the configuration entry that would come
    // before its frame.
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);
    EXPECT_EQ(audio.Deliver(Bytes{0x21, 0x10, 0x05}, 0, 213333), S_OK);
    // The audio configuration, then the frame.
    EXPECT_EQ(filter->QueuedEntryCount(), 2u);
}

TEST_F(MuxFilterStates, FlushesLeaveTheQueueAndThePendingBytesAlone)
{
    Connect(video, 0, H264Type());
    NameOutput("flushed.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    ASSERT_EQ(video.Deliver(FirstAccessUnit(), 0, FrameAt25), S_OK);
    const Bytes slice = AnnexB({SliceUnit()});
    // With only a start time the slice is held as pending bytes and not queued, so the test has
    // both kinds of state to watch through the flush.
    ASSERT_EQ(video.Deliver(slice, FrameAt25, 0, SampleTimes::StartOnly), S_OK);
    ASSERT_EQ(filter->QueuedEntryCount(), 2u);
    ASSERT_EQ(filter->PendingVideoBytes(), slice.size());

    EXPECT_EQ(video.SendBeginFlush(), S_OK);
    EXPECT_EQ(filter->QueuedEntryCount(), 2u);
    EXPECT_EQ(filter->PendingVideoBytes(), slice.size());
    // A sample that comes during the flush still reaches the converters.
    EXPECT_EQ(video.Deliver(slice, FrameAt25, 0, SampleTimes::StartOnly), S_OK);
    EXPECT_EQ(filter->PendingVideoBytes(), 2 * slice.size());
    EXPECT_EQ(video.SendEndFlush(), S_OK);
    EXPECT_EQ(filter->QueuedEntryCount(), 2u);
    EXPECT_EQ(filter->PendingVideoBytes(), 2 * slice.size());
}

} // namespace
} // namespace orvelle::test

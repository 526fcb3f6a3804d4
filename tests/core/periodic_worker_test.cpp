// Starting and stopping the worker on the system clock. The rates are so low
// that no scheduled call can fall within a test, however slow the machine.
#include "core/periodic_worker.h"
#include "tests/core/tick_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using orvelle::MinimumTickRate;
using orvelle::PeriodicWorker;
using orvelle::TickCallback;
using orvelle::TickCode;
using orvelle::test::TickRecorder;
using orvelle::test::WatchedSystemClock;

constexpr TickCode First = TickCode::First();
constexpr TickCode Final = TickCode::Final();

constexpr DWORD StopTimeout = 10000;
constexpr double SlowRate = 0.001; // one tick every 1000 s
// What a complete run records when no scheduled tick falls within it.
const std::vector<TickCode> FirstAndFinal = {First, Final};

TEST(PeriodicWorker, AcceptsTheLowestRate)
{
    TickRecorder recorder;
    PeriodicWorker worker(StopTimeout);
    EXPECT_NE(worker.Start(MinimumTickRate, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(First));
    worker.Stop();
    EXPECT_EQ(recorder.Codes(), FirstAndFinal);
}

// A Start that must be turned down for its arguments; withCallback false passes an empty
// TickCallback.
struct RefusedStart {
    const char* name;
    double rate;
    bool withCallback;
};

void PrintTo(const RefusedStart& row, std::ostream* out)
{
    *out << row.name;
}

class StartRefused : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(StartRefused, ReturnsZeroAndLeavesTheRunUnderWay)
{
    TickRecorder running;
    TickRecorder refused;
    PeriodicWorker worker(StopTimeout);
    const DWORD runningThread = worker.Start(SlowRate, running.Callback());
    ASSERT_NE(runningThread, 0u);
    // Once the first call is recorded and the next tick is 1000 s away, the codes stay at First
    // until something ends the run.
    ASSERT_TRUE(running.WaitForCode(First));

    const TickCallback callback = GetParam().withCallback ? refused.Callback() : TickCallback();
    EXPECT_EQ(worker.Start(GetParam().rate, callback), 0u);
    // Bad arguments have to be rejected before the old run is touched. This differs from a Start
    // that fails while creating its event or thread, which has ended the old run by then.
    EXPECT_EQ(running.Codes(), std::vector<TickCode>{First}) << "the run was ended";

    worker.Stop();
    EXPECT_EQ(running.Codes(), FirstAndFinal);
    // The final call comes on the run's own thread, not on the one that called Stop.
    EXPECT_EQ(running.Calls().back().threadId, runningThread);
    EXPECT_TRUE(refused.Calls().empty());
}

// NaN makes every ordered comparison false, so a plain "rate < minimum" check would let it
// through, and infinity passes any lower bound.
INSTANTIATE_TEST_SUITE_P(PeriodicWorker, StartRefused,
                         ::testing::Values(RefusedStart{"JustBelowTheLowestRate", 0.000009, true},
                                           RefusedStart{"ZeroRate", 0.0, true},
                                           RefusedStart{"NegativeRate", -25.0, true},
                                           RefusedStart{"NotANumber", std::numeric_limits<double>::quiet_NaN(), true},
                                           RefusedStart{"InfiniteRate", std::numeric_limits<double>::infinity(), true},
                                           RefusedStart{"NullCallback", 25.0, false}),
                         [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.name; });

TEST(PeriodicWorker, StartWhileRunningEndsTheOldRunBeforeTheNewOneBegins)
{
    // One recorder serves both runs, so a single list shows the order of calls across them.
    TickRecorder recorder;
    PeriodicWorker worker(StopTimeout);
    const DWORD first = worker.Start(SlowRate, recorder.Callback());
    ASSERT_TRUE(recorder.WaitForCode(First));
    const DWORD second = worker.Start(SlowRate, recorder.Callback());
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    // The third call is the second run's First, after First and Final of the old run. Stop then
    // adds the fourth.
    ASSERT_TRUE(recorder.WaitForCalls(3));
    worker.Stop();

    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const TickCode codes[] = {First, Final, First, Final};
    const DWORD threads[] = {first, first, second, second};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].code, codes[i]) << "call " << i;
        EXPECT_EQ(calls[i].threadId, threads[i]) << "call " << i;
    }
}

TEST(PeriodicWorker, FirstCallReturningZeroEndsTheRunAndStopThenDoesNotWait)
{
    TickRecorder recorder;
    // False from the first call ends the run before any scheduled tick, yet the final call is
    // still made.
    recorder.answer = [](TickCode) { return false; };
    // With an endless stop timeout, a Stop that waited for an ended run would never return.
    PeriodicWorker worker(INFINITE);
    ASSERT_NE(worker.Start(25.0, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(Final));
    worker.Stop();
    EXPECT_EQ(recorder.Codes(), FirstAndFinal);
}

TEST(PeriodicWorker, StopWhileWaitingWakesTheThreadForItsFinalCallOnly)
{
    WatchedSystemClock clock;
    TickRecorder recorder;
    PeriodicWorker worker(StopTimeout, clock);
    ASSERT_NE(worker.Start(SlowRate, recorder.Callback()), 0u);
    // Stopping only after the wait has begun makes sure that Stop has to wake the thread, rather
    // than being noticed before it waits.
    ASSERT_TRUE(clock.WaitForWaitBegun());
    worker.Stop();
    EXPECT_EQ(recorder.Codes(), FirstAndFinal);
    // There was exactly one wait, and it ended because its first handle was signalled, not by
    // WAIT_TIMEOUT.
    EXPECT_EQ(clock.Results(), std::vector<DWORD>{WAIT_OBJECT_0});
}

TEST(PeriodicWorker, StopRightAfterStartStillMakesTheFirstCall)
{
    TickRecorder recorder;
    PeriodicWorker worker(StopTimeout);
    ASSERT_NE(worker.Start(SlowRate, recorder.Callback()), 0u);
    // There is no wait for First here, so Stop may come before the new thread has run at all. The
    // callback must still get its First and Final as a pair.
    worker.Stop();
    EXPECT_EQ(recorder.Codes(), FirstAndFinal);
}

TEST(PeriodicWorker, OnlyTheFirstStopAfterAStartActs)
{
    TickRecorder recorder;
    PeriodicWorker worker(StopTimeout);
    // Without a run, Stop returns and leaves the worker ready to start.
    worker.Stop();
    ASSERT_NE(worker.Start(SlowRate, recorder.Callback()), 0u);
    worker.Stop();
    // A repeated Stop must not produce a second Final.
    worker.Stop();
    EXPECT_EQ(recorder.Codes(), FirstAndFinal);

    ASSERT_NE(worker.Start(SlowRate, recorder.Callback()), 0u);
    worker.Stop();
    // The recorder keeps the calls of the earlier run, hence two pairs.
    EXPECT_EQ(recorder.Codes(), (std::vector<TickCode>{First, Final, First, Final}));
}

TEST(PeriodicWorker, DestructionStopsTheRun)
{
    // Declared outside the inner scope so that it can be read after the worker is destroyed. Final
    // must be recorded by the time the destructor returns.
    TickRecorder recorder;
    {
        PeriodicWorker worker(StopTimeout);
        ASSERT_NE(worker.Start(SlowRate, recorder.Callback()), 0u);
        ASSERT_TRUE(recorder.WaitForCode(First));
    }
    EXPECT_EQ(recorder.Codes(), FirstAndFinal);
}

// A final call that outlasts the stop timeout is still waited for: it
// finalises the file, and its context may be freed once Stop returns.
TEST(PeriodicWorker, StopWaitsPastItsTimeoutForAFinalCallStillRunning)
{
    // Both flags are shared between the test's threads and the worker's, so they are atomic.
    std::atomic<bool> released{false};
    std::atomic<bool> finalCallDone{false};
    TickRecorder recorder;
    recorder.answer = [&](TickCode code) {
        if (code == Final) {
            // Holds the final call open until the test releases it.
            while (!released) {
                Sleep(1);
            }
            finalCallDone = true;
        }
        return true;
    };
    // A timeout of 1 ms runs out long before the final call is released.
    PeriodicWorker worker(1);
    ASSERT_NE(worker.Start(SlowRate, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(First));

    std::atomic<bool> stopReturned{false};
    // A plain bool is enough: the stopper writes it, and it is read only after join.
    bool doneWhenStopReturned = false;
    // Stop is expected to block, so it runs on its own thread and leaves this one free to look and
    // then release the call.
    std::thread stopper([&] {
        worker.Stop();
        // Captured as soon as Stop returns. Reading finalCallDone only at the end could hide a
        // Stop that returned too early.
        doneWhenStopReturned = finalCallDone;
        stopReturned = true;
    });
    ASSERT_TRUE(recorder.WaitForCode(Final));
    Sleep(100); // many stop timeouts
    EXPECT_FALSE(stopReturned);
    // The release has to come before join, because the stopper sits in Stop until the final call
    // ends.
    released = true;
    stopper.join();
    EXPECT_TRUE(doneWhenStopReturned);
}

} // namespace

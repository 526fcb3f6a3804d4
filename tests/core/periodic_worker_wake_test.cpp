// Calls beyond the schedule: WakeEarly makes one at once and leaves the due
// times where they were.
#include "core/periodic_worker.h"
#include "tests/core/tick_recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvelle::PeriodicWorker;
using orvelle::TickCode;
using orvelle::test::TickRecorder;
using orvelle::test::VirtualClock;

constexpr TickCode First = TickCode::First();
constexpr TickCode Final = TickCode::Final();
constexpr TickCode OneTick = TickCode::Covering(1);

constexpr DWORD Start = 5000;

std::vector<DWORD> Times(const std::vector<orvelle::test::TickCall>& calls)
{
    std::vector<DWORD> times;
    for (const auto& call : calls) {
        times.push_back(call.time);
    }
    return times;
}

TEST(PeriodicWorkerWake, AnEarlyCallComesAtOnceAndTheScheduleStays)
{
    VirtualClock clock(Start);
    TickRecorder recorder(&clock);
    PeriodicWorker worker(10000, clock);
    int scheduled = 0; // touched on the worker's thread only
    recorder.answer = [&](TickCode code) {
        if (code == First) {
            worker.WakeEarly();
            return true;
        }
        ++scheduled;
        if (scheduled == 2) {
            // Two requests before the next call make one early call.
            worker.WakeEarly();
            worker.WakeEarly();
        }
        return scheduled < 4;
    };
    ASSERT_NE(worker.Start(25, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(Final));
    worker.Stop();

    EXPECT_EQ(recorder.Codes(), (std::vector<TickCode>{First, OneTick, OneTick, OneTick, OneTick, Final}));
    const std::vector<DWORD> times = Times(recorder.Calls());
    // Early at the start, due at 40 ms, early again, due at 80 ms.
    EXPECT_EQ(std::vector<DWORD>(times.begin(), times.end() - 1),
              (std::vector<DWORD>{Start, Start, Start + 40, Start + 40, Start + 80}));
}

TEST(PeriodicWorkerWake, ARequestWithoutARunIsNotCarriedIntoTheNext)
{
    VirtualClock clock(Start);
    TickRecorder recorder(&clock);
    PeriodicWorker worker(10000, clock);
    worker.WakeEarly();
    recorder.answer = [](TickCode code) { return code == First; };
    ASSERT_NE(worker.Start(25, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(Final));
    worker.Stop();
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].time, Start + 40);
}

TEST(PeriodicWorkerWake, WakesAThreadWaitingOnTheSystemClock)
{
    TickRecorder recorder;
    PeriodicWorker worker(10000);
    // The first scheduled tick would come after 1000 s.
    ASSERT_NE(worker.Start(0.001, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(First));
    worker.WakeEarly();
    ASSERT_TRUE(recorder.WaitForCalls(2));
    worker.Stop();
    EXPECT_EQ(recorder.Codes(), (std::vector<TickCode>{First, OneTick, Final}));
}

} // namespace

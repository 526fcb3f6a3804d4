// The schedule on virtual time: due times, late ticks and the 32-bit wrap,
// exact to the millisecond and independent of the machine's load.
#include "core/periodic_worker.h"
#include "tests/core/tick_recorder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using orvelle::PeriodicWorker;
using orvelle::TickCode;
using orvelle::test::TickRecorder;
using orvelle::test::VirtualClock;

struct ExpectedCall {
    std::int32_t code; // ticks covered
    DWORD offset;      // ms after the first call
    bool operator==(const ExpectedCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExpectedCall& call)
{
    return out << "{code " << call.code << " at +" << call.offset << " ms}";
}

struct ScheduleCase {
    const char* name;
    double rate;
    DWORD start;
    std::vector<DWORD> costs;           // ms taken by each scheduled call; 0 past the end
    std::vector<ExpectedCall> expected; // the scheduled calls; the last one ends the run
    int failingWaits = 0;
};

void PrintTo(const ScheduleCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<ExpectedCall> OnTime(DWORD period, DWORD count)
{
    std::vector<ExpectedCall> calls;
    for (DWORD tick = 1; tick <= count; ++tick) {
        calls.push_back({1, tick * period});
    }
    return calls;
}

class Schedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, CallsComeAtTheirDueTimesWithTheTicksTheyCover)
{
    const ScheduleCase& schedule = GetParam();
    VirtualClock clock(schedule.start, schedule.failingWaits);
    TickRecorder recorder(&clock);
    std::size_t scheduledCalls = 0; // touched on the worker's thread only
    recorder.answer = [&](TickCode code) {
        if (!code.IsScheduled()) {
            return true;
        }
        if (scheduledCalls < schedule.costs.size()) {
            clock.Advance(schedule.costs[scheduledCalls]);
        }
        ++scheduledCalls;
        return scheduledCalls < schedule.expected.size();
    };

    PeriodicWorker worker(10000, clock);
    ASSERT_NE(worker.Start(schedule.rate, recorder.Callback()), 0u);
    ASSERT_TRUE(recorder.WaitForCode(TickCode::Final()));
    worker.Stop();

    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), schedule.expected.size() + 2);
    EXPECT_EQ(calls.front().code, TickCode::First());
    EXPECT_EQ(calls.front().time, schedule.start);
    EXPECT_EQ(calls.back().code, TickCode::Final());
    std::vector<ExpectedCall> scheduled;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].code.IsScheduled());
        scheduled.push_back({calls[i].code.Value(), calls[i].time - schedule.start});
    }
    EXPECT_EQ(scheduled, schedule.expected);
}

INSTANTIATE_TEST_SUITE_P(
    PeriodicWorker, Schedule,
    ::testing::Values(
        ScheduleCase{"TwentyFivePerSecondForOneSecond", 25.0, 1000, {}, OnTime(40, 25)},
        ScheduleCase{"SlowCallsDoNotShiftTheSchedule", 25.0, 1000, std::vector<DWORD>(10, 39), OnTime(40, 10)},
        ScheduleCase{"ThirtyPerSecondTruncatesDueTimes",
                     30.0,
                     5000,
                     {},
                     {{1, 33}, {1, 66}, {1, 100}, {1, 133}, {1, 166}, {1, 200}}},
        ScheduleCase{"OnTimeAcrossTheTimerWrap", 25.0, 0xFFFFFF00u, {}, OnTime(40, 12)},
        // 200 ms past the second tick's due time: five ticks skipped, the next 40 ms on.
        ScheduleCase{"StallOf200MsPastADueTime", 25.0, 1000, {240}, {{1, 40}, {6, 280}, {1, 320}, {1, 360}}},
        ScheduleCase{"JustUnderOneTickLate", 25.0, 1000, {79}, {{1, 40}, {1, 119}, {1, 120}, {1, 160}}},
        ScheduleCase{"ExactlyOneTickLate", 25.0, 1000, {80}, {{1, 40}, {2, 120}, {1, 160}}},
        ScheduleCase{"CallsSlowerThanTheRate",
                     25.0,
                     1000,
                     std::vector<DWORD>(6, 50),
                     {{1, 40}, {1, 90}, {1, 140}, {1, 190}, {2, 240}, {1, 290}}},
        // Due just before the wrap, found just after it: late, not 49 days early.
        ScheduleCase{"LateAcrossTheTimerWrap", 25.0, 0xFFFFFF9Cu, {70}, {{1, 40}, {1, 110}, {1, 120}, {1, 160}}},
        ScheduleCase{"FailedWaitCountsAsTheDueTimeReached", 25.0, 1000, {}, {{1, 0}, {1, 80}}, 1}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

} // namespace

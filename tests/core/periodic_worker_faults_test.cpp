// Start when the stop event or the thread cannot be created.
#include "core/periodic_worker.h"
#include "platform/native/testing/faults.h"
#include "tests/core/tick_recorder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using orvelle::PeriodicWorker;
using orvelle::TickCode;
using orvelle::test::CallsSeen;
using orvelle::test::FaultSite;
using orvelle::test::InjectFault;
using orvelle::test::ScopedFaults;
using orvelle::test::TickRecorder;

constexpr TickCode First = TickCode::First();
constexpr TickCode Final = TickCode::Final();

constexpr double SlowRate = 0.001;

// The creation step that fails, and how many thread creations Start should then attempt: 0 when
// the stop event fails first, 1 when the thread creation itself fails.
struct CreationFault {
    const char* name;
    FaultSite site;
    long threadsAttempted;
};

void PrintTo(const CreationFault& row, std::ostream* out)
{
    *out << row.name;
}

class StartFailure : public ::testing::TestWithParam<CreationFault> {};

TEST_P(StartFailure, EndsTheRunUnderWayStartsNothingAndLeavesTheWorkerUsable)
{
    // The fault scope and the recorders are declared before the worker, so they are destroyed
    // after it.
    ScopedFaults faults;
    TickRecorder previous;
    TickRecorder failed;
    TickRecorder next;
    PeriodicWorker worker(10000);
    ASSERT_NE(worker.Start(SlowRate, previous.Callback()), 0u);
    ASSERT_TRUE(previous.WaitForCode(First));

    // Counted once the previous run has its thread, so the difference below covers the failing
    // Start alone.
    const long threadsBefore = CallsSeen(FaultSite::ThreadCreation);
    InjectFault(GetParam().site, 0);
    EXPECT_EQ(worker.Start(SlowRate, failed.Callback()), 0u);
    EXPECT_EQ(CallsSeen(FaultSite::ThreadCreation) - threadsBefore, GetParam().threadsAttempted);
    // Final is already there before Stop is called: the failing Start itself ended the previous
    // run.
    EXPECT_EQ(previous.Codes(), (std::vector<TickCode>{First, Final}));
    worker.Stop();
    // A failed Start makes neither a first nor a final call on its callback.
    EXPECT_TRUE(failed.Calls().empty());

    // No fault is injected anew, so the same worker must start normally again.
    ASSERT_NE(worker.Start(SlowRate, next.Callback()), 0u);
    worker.Stop();
    EXPECT_EQ(next.Codes(), (std::vector<TickCode>{First, Final}));
}

INSTANTIATE_TEST_SUITE_P(PeriodicWorker, StartFailure,
                         ::testing::Values(CreationFault{"NoStopEvent", FaultSite::EventCreation, 0},
                                           CreationFault{"NoThread", FaultSite::ThreadCreation, 1}),
                         [](const ::testing::TestParamInfo<CreationFault>& info) { return info.param.name; });

} // namespace

#include "platform/native/fault_points.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace orvelle::test {
namespace {

struct SitePlan {
    std::atomic<long> calls{0};
    std::atomic<long> passBefore{-1};  // -1: no fault planned
    std::atomic<long> failCount{0};
};

std::array<SitePlan, static_cast<std::size_t>(FaultSite::Count)> plans;
std::atomic<long> heapBlocksInUse{0};

SitePlan& PlanFor(FaultSite site)
{
    return plans[static_cast<std::size_t>(site)];
}

} // namespace

void InjectFault(FaultSite site, long callsToPass, long callsToFail)
{
    SitePlan& plan = PlanFor(site);
    plan.failCount = callsToFail;
    plan.passBefore = plan.calls.load() + callsToPass;
}

long CallsSeen(FaultSite site)
{
    return PlanFor(site).calls.load();
}

void ResetFaults()
{
    for (SitePlan& plan : plans) {
        plan.passBefore = -1;
        plan.failCount = 0;
        plan.calls = 0;
    }
}

long HeapBlocksInUse()
{
    return heapBlocksInUse.load();
}

void CountHeapBlocks(long change)
{
    heapBlocksInUse.fetch_add(change);
}

bool ShouldFail(FaultSite site)
{
    SitePlan& plan = PlanFor(site);
    const long index = plan.calls.fetch_add(1);
    const long firstFailing = plan.passBefore.load();
    if (firstFailing < 0 || index < firstFailing) {
        return false;
    }
    const long failCount = plan.failCount.load();
    return failCount < 0 || index < firstFailing + failCount;
}

} // namespace orvelle::test

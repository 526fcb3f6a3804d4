/*
 * Decides which platform calls fail on a test's request. Each fault site has a call counter and a
 * planned window of failing calls: InjectFault sets the window, and ShouldFail counts a call and
 * tests it against the window. Faults tied to a class identifier are kept apart, in a list under a
 * mutex. The site plans and the heap block counter are atomics, so they need no lock.
 */
#include "platform/native/fault_points.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace orvelle::test {
namespace {

struct SitePlan {
    std::atomic<long> calls{0};
    std::atomic<long> passBefore{-1}; // -1: no fault planned
    std::atomic<long> failCount{0};
};

std::array<SitePlan, static_cast<std::size_t>(FaultSite::Count)> plans;
std::atomic<long> heapBlocksInUse{0};

SitePlan& PlanFor(FaultSite site)
{
    return plans[static_cast<std::size_t>(site)];
}

struct ClassFault {
    CLSID classId;
    HRESULT result;
};

std::mutex classFaultsLock;
std::vector<ClassFault> classFaults;

} // namespace

void InjectFault(FaultSite site, long callsToPass, long callsToFail)
{
    SitePlan& plan = PlanFor(site);
    plan.failCount = callsToFail;
    // Counted from the calls already seen: after 3 calls, callsToPass = 2 gives 5, so indices 3
    // and 4 pass and index 5 fails. Set after failCount because this value arms the plan.
    plan.passBefore = plan.calls.load() + callsToPass;
}

long CallsSeen(FaultSite site)
{
    return PlanFor(site).calls.load();
}

void InjectClassFault(REFCLSID classId, HRESULT result)
{
    std::lock_guard<std::mutex> guard(classFaultsLock);
    classFaults.push_back({classId, result});
}

HRESULT PlannedClassFault(REFCLSID classId)
{
    std::lock_guard<std::mutex> guard(classFaultsLock);
    // With several faults planned for one class, the one added first is returned.
    for (const ClassFault& fault : classFaults) {
        if (IsEqualGUID(fault.classId, classId)) {
            return fault.result;
        }
    }
    return S_OK;
}

void ResetFaults()
{
    {
        std::lock_guard<std::mutex> guard(classFaultsLock);
        classFaults.clear();
    }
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
    // Yields the count before this call, so indices start at 0. Calls are counted with no fault
    // planned too, since InjectFault builds on the count.
    const long index = plan.calls.fetch_add(1);
    const long firstFailing = plan.passBefore.load();
    if (firstFailing < 0 || index < firstFailing) {
        return false;
    }
    const long failCount = plan.failCount.load();
    // A negative failCount fails every call from firstFailing on. With firstFailing 5 and
    // failCount 2, indices 5 and 6 fail and 7 passes.
    return failCount < 0 || index < firstFailing + failCount;
}

} // namespace orvelle::test

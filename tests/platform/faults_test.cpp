/*
 * Checks the fault injection that other tests lean on: a fault is set for one site, calls to that
 * site are counted, and the chosen ones fail as if the system had refused them. Faults last until
 * their ScopedFaults ends. The last test covers the count of live heap blocks, which is compared
 * with a starting figure because other code may hold blocks too.
 */
#include "platform/com.h"
#include "platform/heap.h"
#include "platform/native/testing/faults.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

namespace {

using orvelle::test::CallsSeen;
using orvelle::test::FaultSite;
using orvelle::test::InjectFault;
using orvelle::test::ScopedFaults;

TEST(Faults, FailTheChosenCallsOnly)
{
    ScopedFaults faults;
    // Lets one call through and fails the next two: call 1 succeeds, calls 2 and 3 answer null,
    // call 4 succeeds.
    InjectFault(FaultSite::TaskMemAlloc, 1, 2);
    void* first = CoTaskMemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
    EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
    void* fourth = CoTaskMemAlloc(8);
    EXPECT_NE(fourth, nullptr);
    // Failed calls are counted as well, two of the four here.
    EXPECT_EQ(CallsSeen(FaultSite::TaskMemAlloc), 4);
    CoTaskMemFree(first);
    CoTaskMemFree(fourth);
}

TEST(Faults, NegativeCountFailsEveryLaterCall)
{
    ScopedFaults faults;
    InjectFault(FaultSite::HeapAlloc, 0, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(orvelle::AllocateBlock(16), nullptr);
    }
}

TEST(Faults, ThreadAndEventCreationFailLikeTheSystem)
{
    ScopedFaults faults;
    InjectFault(FaultSite::EventCreation, 0);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

    InjectFault(FaultSite::ThreadCreation, 0);
    EXPECT_EQ(CreateThread(
                  nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr),
              nullptr);
}

TEST(Faults, AreClearedByTheScope)
{
    {
        ScopedFaults faults;
        InjectFault(FaultSite::TaskMemAlloc, 0, -1);
    }
    void* block = CoTaskMemAlloc(4);
    EXPECT_NE(block, nullptr);
    CoTaskMemFree(block);
}

TEST(Faults, HeapBlocksInUseCountsEveryBlockUntilItIsFreed)
{
    const long before = orvelle::test::HeapBlocksInUse();
    void* first = orvelle::AllocateBlock(8);
    void* second = orvelle::AllocateBlock(8);
    // Growing a block may move it, so `second` must not be used afterwards. It still counts as one
    // block.
    void* grown = HeapReAlloc(GetProcessHeap(), 0, second, 64);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(orvelle::test::HeapBlocksInUse(), before + 2);
    orvelle::FreeBlock(first);
    orvelle::FreeBlock(grown);
    orvelle::FreeBlock(nullptr);
    EXPECT_EQ(orvelle::test::HeapBlocksInUse(), before);
}

} // namespace

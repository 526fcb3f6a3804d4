/*
 * Checks that critical sections are recursive and exclusive, and that condition variables release
 * and reacquire them properly. Ownership belongs to a thread, so the tests probe a section from a
 * second thread, which is joined before its result is read. The condition variable tests guard
 * their shared state with the section and wait in a loop on that state.
 */
#include "platform/hresult.h"
#include "platform/sync.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, OwnerCanEnterAgainAndOthersWaitUntilFullyLeft)
{
    orvelle::CriticalSection section;
    EnterCriticalSection(section.Native());
    EnterCriticalSection(section.Native());

    // Starts as true, so the first expectation of false also proves that the other thread ran.
    bool otherEntered = true;
    auto tryFromOtherThread = [&] {
        std::thread other([&] {
            otherEntered = TryEnterCriticalSection(section.Native()) != FALSE;
            if (otherEntered) {
                // A thread that got in must leave again before it ends, or the section would stay
                // owned.
                LeaveCriticalSection(section.Native());
            }
        });
        other.join();
    };

    tryFromOtherThread();
    EXPECT_FALSE(otherEntered);
    LeaveCriticalSection(section.Native());
    tryFromOtherThread();
    EXPECT_FALSE(otherEntered) << "one Leave of two Enters must keep the section held";
    LeaveCriticalSection(section.Native());
    tryFromOtherThread();
    EXPECT_TRUE(otherEntered);
}

TEST(CriticalSection, ScopedLockSerialisesWriters)
{
    orvelle::CriticalSection section;
    long total = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The counter is a plain long, so without the lock updates could be lost and the
                // total fall short of 4 * 20000.
                orvelle::ScopedLock guard(section);
                ++total;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(total, 80000);
}

TEST(ConditionVariable, WakeAllReleasesEverySleeperOnceItsConditionHolds)
{
    orvelle::CriticalSection section;
    orvelle::ConditionVariable changed;
    bool open = false;
    int through = 0;
    std::vector<std::thread> sleepers;
    for (int t = 0; t < 3; ++t) {
        sleepers.emplace_back([&] {
            orvelle::ScopedLock guard(section);
            // The flag is tested before each sleep: a thread that arrives after WakeAll goes
            // straight through, and one woken without cause sleeps again.
            while (!open) {
                changed.Wait(section.Native());
            }
            ++through;
        });
    }
    Sleep(20);
    {
        // This lock must be released before the joins, since each sleeper needs the section back
        // to return from its wait.
        orvelle::ScopedLock guard(section);
        EXPECT_EQ(through, 0);
        open = true;
        changed.WakeAll();
    }
    for (std::thread& sleeper : sleepers) {
        sleeper.join();
    }
    EXPECT_EQ(through, 3);
}

TEST(ConditionVariable, ATimedSleepEndsWithErrorTimeoutAndTheSectionHeld)
{
    orvelle::CriticalSection section;
    CONDITION_VARIABLE variable;
    InitializeConditionVariable(&variable);
    orvelle::ScopedLock guard(section);
    EXPECT_FALSE(SleepConditionVariableCS(&variable, section.Native(), 20));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // Probes from another thread, because this one owns the section and could always enter it
    // again.
    bool otherEntered = true;
    std::thread other([&] {
        otherEntered = TryEnterCriticalSection(section.Native()) != FALSE;
        if (otherEntered) {
            LeaveCriticalSection(section.Native());
        }
    });
    other.join();
    EXPECT_FALSE(otherEntered);
}

} // namespace

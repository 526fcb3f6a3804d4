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

    bool otherEntered = true;
    auto tryFromOtherThread = [&] {
        std::thread other([&] {
            otherEntered = TryEnterCriticalSection(section.Native()) != FALSE;
            if (otherEntered) {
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

TEST(Interlocked, ReturnsTheDocumentedValues)
{
    LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9) << "no swap when the comparand differs";
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);

    int first = 0;
    int second = 0;
    void* slot = &first;
    EXPECT_EQ(InterlockedExchangePointer(&slot, &second), &first);
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, nullptr, &first), &second);
    EXPECT_EQ(slot, &second);
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, nullptr, &second), &second);
    EXPECT_EQ(slot, nullptr);
}

TEST(Interlocked, IncrementsFromManyThreadsAreNotLost)
{
    LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                InterlockedIncrement(&counter);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 200000);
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
            while (!open) {
                changed.Wait(section.Native());
            }
            ++through;
        });
    }
    Sleep(20);
    {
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

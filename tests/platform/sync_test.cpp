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

} // namespace

#include "platform/threads.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using orvelle::UniqueHandle;

// Thread routines are WINAPI functions: on x86 Windows that is another calling
// convention than a lambda's.
DWORD WINAPI SignalAfter20Ms(LPVOID event)
{
    Sleep(20);
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

struct SeenThread {
    std::atomic<DWORD>* seenId;
};

DWORD WINAPI RecordOwnThreadId(LPVOID context)
{
    Sleep(10);
    static_cast<SeenThread*>(context)->seenId->store(GetCurrentThreadId());
    return 0;
}

DWORD WINAPI SetLastError77(LPVOID)
{
    SetLastError(77);
    return 0;
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event.Get()));
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.Get(), INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event.Get()));
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesOneWait)
{
    UniqueHandle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
}

TEST(Event, TimedWaitWaitsAtLeastItsTimeout)
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const DWORD before = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(event.Get(), 50), WAIT_TIMEOUT);
    EXPECT_GE(timeGetTime() - before, 49u);
}

TEST(Event, WaitEndsWhenAnotherThreadSignals)
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle thread(CreateThread(nullptr, 0, SignalAfter20Ms, event.Get(), 0, nullptr));
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 60000), WAIT_OBJECT_0);
}

TEST(Event, WaitForMultipleReportsTheSignalledIndex)
{
    UniqueHandle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle second(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE both[] = {first.Get(), second.Get()};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(second.Get());
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(first.Get());
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
}

TEST(Thread, RunsItsRoutineAndIsJoinedThroughItsHandle)
{
    std::atomic<DWORD> seenId{0};
    SeenThread context{&seenId};
    DWORD id = 0;
    UniqueHandle thread(CreateThread(nullptr, 0, RecordOwnThreadId, &context, 0, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(seenId.load(), id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
}

TEST(Thread, HandleMayBeClosedWhileTheThreadRuns)
{
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(CloseHandle(CreateThread(nullptr, 0, SignalAfter20Ms, done.Get(), 0, nullptr)));
    EXPECT_EQ(WaitForSingleObject(done.Get(), 60000), WAIT_OBJECT_0);
}

TEST(Timing, TimeGetTimeMovesForward)
{
    const DWORD before = timeGetTime();
    Sleep(30);
    const DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 60000u);
}

TEST(LastError, IsKeptPerThread)
{
    SetLastError(1234);
    UniqueHandle thread(CreateThread(nullptr, 0, SetLastError77, nullptr, 0, nullptr));
    WaitForSingleObject(thread.Get(), 60000);
    EXPECT_EQ(GetLastError(), 1234u);
}

} // namespace

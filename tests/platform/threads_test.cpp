/*
 * Exercises events, threads, waits, the millisecond clock and the per-thread error code through
 * the Windows calls themselves. Simple cases poll with a timeout of 0, which reads an object's
 * state without blocking and, on an auto-reset event, takes its signal. Cases about several
 * waiting threads use a helper that starts them, counts how many were released and joins them when
 * it goes out of scope. It is declared after the handles it waits on, so they stay open until its
 * threads have ended. Waits that should succeed have long limits, so that a broken build fails and
 * does not hang.
 */
#include "platform/hresult.h"
#include "platform/threads.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using orvelle::UniqueHandle;

// One minute in milliseconds: far beyond what a passing test needs, yet an end for a thread that
// is never released.
constexpr DWORD LongWait = 60000;

// Threads that each wait once on the same handles and count how many of them
// the waits have released.
class Waiters {
public:
    // Starts the threads at once. Each has its own copy of the handle list, so the caller's may go
    // away, but the handles must stay open and this object must stay where it is, since the
    // threads count into its members. With `all` set a thread needs every handle signalled,
    // otherwise any one.
    Waiters(int count, std::vector<HANDLE> handles, BOOL all = FALSE)
    {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this, handles, all] {
                // Counted before the wait, as a thread cannot report from inside it. The figure
                // therefore means about to wait, not waiting.
                ++arrived;
                const DWORD result =
                    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), all, LongWait);
                // Any other result is a release, whichever handle caused it. Timeouts and failures
                // are left out, so they show as a count that is too low.
                if (result != WAIT_TIMEOUT && result != WAIT_FAILED) {
                    ++released;
                }
            });
        }
    }
    // A std::thread destroyed while joinable ends the process, so all are joined here. If a test
    // leaves one unreleased, this takes until its wait runs out.
    ~Waiters()
    {
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // Waits (boundedly) until every thread is about to wait, then a little
    // longer for the last to begin its wait.
    void AllAboutToWait(std::size_t count) const
    {
        for (int waited = 0; arrived.load() < count && waited < 10000; ++waited) {
            Sleep(1);
        }
        Sleep(50);
    }

    // Waits (boundedly) until `count` have been released, then a little
    // longer, so that a release too many would show.
    int SettleAt(int count) const
    {
        // With a count of 0 the loop ends at once and just the pause below remains, which is how
        // tests check that nobody has been released yet.
        for (int waited = 0; released.load() < count && waited < 10000; ++waited) {
            Sleep(1);
        }
        Sleep(30);
        return released.load();
    }

private:
    // Written by the waiting threads while the test's thread reads them, hence atomic.
    std::atomic<std::size_t> arrived{0};
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
};

// Thread routines are WINAPI functions: on x86 Windows that is another calling
// convention than a lambda's.
DWORD WINAPI SignalAfter20Ms(LPVOID event)
{
    // Gives the creating thread time to be inside its wait, so that the signal ends a wait and
    // does not merely precede it.
    Sleep(20);
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

// What RecordOwnThreadId is handed. It lives on the test's stack, so the test must wait for the
// thread before it returns.
struct SeenThread {
    std::atomic<DWORD>* seenId;
};

DWORD WINAPI RecordOwnThreadId(LPVOID context)
{
    Sleep(10);
    static_cast<SeenThread*>(context)->seenId->store(GetCurrentThreadId());
    return 0;
}

DWORD WINAPI WaitForTheEvent(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), LongWait);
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
    // INFINITE returns at once here because the wait before it left the signal in place.
    EXPECT_EQ(WaitForSingleObject(event.Get(), INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event.Get()));
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesOneWait)
{
    // The third argument creates the event already signalled; the first wait takes that signal and
    // the second finds none.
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
    // One millisecond less than the timeout, to allow for the clock's whole-millisecond steps. The
    // unsigned difference stays right even if the counter wraps between the two readings.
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
    // The result carries the index of the signalled handle, here 1. Both events are manual-reset,
    // so these waits take nothing and the next checks see the same state.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(first.Get());
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
}

TEST(Event, AnAutoResetSignalReleasesOneWaiterAtATime)
{
    UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Waiters waiters(3, {event.Get()});
    Sleep(20); // most likely all waiting by now; a waiter still on its way takes the signal all the same
    for (int signals = 1; signals <= 3; ++signals) {
        ASSERT_TRUE(SetEvent(event.Get()));
        // Waiting for the release before the next signal is essential: setting an auto-reset event
        // that is still signalled has no further effect, so two signals in quick succession could
        // release a single thread.
        EXPECT_EQ(waiters.SettleAt(signals), signals);
    }
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT) << "every signal was taken by a waiter";
}

TEST(Event, AManualResetSignalReleasesEveryWaiterEvenIfResetAtOnce)
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Waiters waiters(3, {event.Get()});
    // A thread that has not begun to wait before the signal stays waiting,
    // as it should: only those already waiting are the test's.
    waiters.AllAboutToWait(3);
    ASSERT_TRUE(SetEvent(event.Get()));
    // Reset straight after the signal, so a thread that merely woke up and looked at the event's
    // state again would find it unsignalled and go on waiting.
    ASSERT_TRUE(ResetEvent(event.Get()));
    EXPECT_EQ(waiters.SettleAt(3), 3);
}

TEST(Event, AWaitThatTimedOutTakesNoLaterSignal)
{
    UniqueHandle first(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle second(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const HANDLE both[] = {first.Get(), second.Get()};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(second.Get()));
    // If either of the expired waits were still registered, it could take this signal in place of
    // the present one, which would then time out.
    EXPECT_EQ(WaitForSingleObject(second.Get(), 0), WAIT_OBJECT_0);
}

TEST(Event, AWaitForAllTakesEverySignalAtOnceWhenTheLastComes)
{
    UniqueHandle first(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle second(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Waiters waiters(1, {first.Get(), second.Get()}, TRUE);
    Sleep(20);
    // The wait for both must not take this signal yet: it may consume it only together with the
    // second event's.
    ASSERT_TRUE(SetEvent(first.Get()));
    EXPECT_EQ(waiters.SettleAt(0), 0) << "one of two is not all";
    ASSERT_TRUE(SetEvent(second.Get()));
    EXPECT_EQ(waiters.SettleAt(1), 1);
    EXPECT_EQ(WaitForSingleObject(first.Get(), 0), WAIT_TIMEOUT) << "the auto-reset event's signal was taken";
    EXPECT_EQ(WaitForSingleObject(second.Get(), 0), WAIT_OBJECT_0) << "the manual-reset event stays signalled";
}

TEST(Event, AWaitForAnyOfTwoIsReleasedByEither)
{
    for (int signalled = 0; signalled < 2; ++signalled) {
        UniqueHandle events[] = {UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                                 UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
        Waiters waiters(1, {events[0].Get(), events[1].Get()});
        Sleep(20);
        ASSERT_TRUE(SetEvent(events[signalled].Get()));
        EXPECT_EQ(waiters.SettleAt(1), 1) << signalled;
        // The event that was not set must still be unsignalled after the release.
        EXPECT_EQ(WaitForSingleObject(events[1 - signalled].Get(), 0), WAIT_TIMEOUT) << signalled;
    }
}

TEST(Event, AWaitOnTooManyHandlesFails)
{
    // Created signalled, so a wait that accepted the list would succeed at once; the failure can
    // come from the number of handles alone.
    UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    const std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event.Get());
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Thread, ItsEndReleasesEveryWaiter)
{
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle thread(CreateThread(nullptr, 0, WaitForTheEvent, go.Get(), 0, nullptr));
    ASSERT_TRUE(thread);
    Waiters waiters(3, {thread.Get()});
    Sleep(20);
    // The thread is still held by the unset event, so its handle must not release anyone.
    EXPECT_EQ(waiters.SettleAt(0), 0);
    ASSERT_TRUE(SetEvent(go.Get()));
    EXPECT_EQ(waiters.SettleAt(3), 3);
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
    // Read after the wait on the thread has succeeded, so the store has been made by then. The id
    // from CreateThread and the one the thread sees itself must agree.
    EXPECT_EQ(seenId.load(), id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
}

TEST(Thread, HandleMayBeClosedWhileTheThreadRuns)
{
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Closing the handle gives up the means to wait for the thread but does not end it. The wait
    // on the event below also keeps that event open until the thread has signalled it.
    ASSERT_TRUE(CloseHandle(CreateThread(nullptr, 0, SignalAfter20Ms, done.Get(), 0, nullptr)));
    EXPECT_EQ(WaitForSingleObject(done.Get(), 60000), WAIT_OBJECT_0);
}

TEST(Timing, TimeGetTimeMovesForward)
{
    const DWORD before = timeGetTime();
    Sleep(30);
    const DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 29u);
    // Had the clock gone backwards, the unsigned difference would be close to 2^32, which the
    // upper bound catches.
    EXPECT_LT(elapsed, 60000u);
}

TEST(LastError, IsKeptPerThread)
{
    SetLastError(1234);
    UniqueHandle thread(CreateThread(nullptr, 0, SetLastError77, nullptr, 0, nullptr));
    // Makes sure the other thread has set its 77 before this thread's value is read; without the
    // wait the check could pass too early.
    WaitForSingleObject(thread.Get(), 60000);
    EXPECT_EQ(GetLastError(), 1234u);
}

} // namespace

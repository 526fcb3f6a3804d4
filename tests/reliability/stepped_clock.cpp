/*
 * Lets a worker thread and a test take turns under one mutex and condition variable: the worker
 * parks in WaitForStop, and the test hands it one tick and blocks until it parks again. The
 * running count of waits tells a new wait from one already seen, so Step cannot return on the very
 * wait it has just ended.
 */
#include "tests/reliability/stepped_clock.h"

#include "platform/threads.h"

#include <chrono>

namespace orvelle::test {

namespace {

// Only against a hang: every step ends in milliseconds.
constexpr auto HangBound = std::chrono::seconds(60);
constexpr auto PollPeriod = std::chrono::milliseconds(1);

} // namespace

DWORD SteppedClock::WaitForStop(HANDLE stopEvent, DWORD)
{
    std::unique_lock guard(lock);
    ++waits;
    waiting = true;
    changed.notify_all();
    // The stop event is the platform's, so it is looked at between waits on
    // our own condition.
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (granted) {
            granted = false;
            break;
        }
        if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            result = WAIT_OBJECT_0;
            break;
        }
        changed.wait_for(guard, PollPeriod);
    }
    waiting = false;
    return result;
}

bool SteppedClock::AwaitWaitAfter(std::size_t waitsSeen, const std::function<bool()>& ended)
{
    const auto deadline = std::chrono::steady_clock::now() + HangBound;
    std::unique_lock guard(lock);
    while (!(waiting && waits > waitsSeen)) {
        // The lock is dropped around the callback so that the worker can enter or leave
        // WaitForStop meanwhile.
        guard.unlock();
        const bool over = ended();
        guard.lock();
        if (over) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        changed.wait_for(guard, PollPeriod);
    }
    return true;
}

bool SteppedClock::AwaitWaiting(const std::function<bool()>& ended)
{
    std::size_t before = 0;
    {
        std::lock_guard guard(lock);
        // With the worker already in its third wait this gives 2, so that wait counts at once.
        before = waiting ? waits - 1 : waits;
    }
    return AwaitWaitAfter(before, ended);
}

bool SteppedClock::Step(const std::function<bool()>& ended)
{
    std::size_t before = 0;
    {
        std::lock_guard guard(lock);
        // With no worker waiting, no tick is left behind for a later wait.
        granted = waiting;
        before = waits;
    }
    changed.notify_all();
    return AwaitWaitAfter(before, ended);
}

} // namespace orvelle::test

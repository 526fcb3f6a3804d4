// A worker clock that the test moves on by hand: the clock stands at 0, and
// each wait of the worker lasts until the test grants one tick or the worker
// is stopped. Everything the worker does then happens while the test waits
// for it, so a run's allocations come in the same order every time.
#pragma once

#include "core/worker_clock.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace orvelle::test {

class SteppedClock final : public WorkerClock {
public:
    DWORD Now() override { return 0; }
    DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) override;

    // Waits until the worker waits for its next tick, or until `ended` says
    // that it will not (its call failed). False only when neither came
    // within the hang bound.
    bool AwaitWaiting(const std::function<bool()>& ended);
    // Lets the waiting worker make one scheduled call, then waits as
    // AwaitWaiting does.
    bool Step(const std::function<bool()>& ended);

private:
    bool AwaitWaitAfter(std::size_t waitsSeen, const std::function<bool()>& ended);

    std::mutex lock;
    std::condition_variable changed;
    std::size_t waits = 0; // waits begun, in every run
    bool waiting = false;
    bool granted = false;
};

} // namespace orvelle::test

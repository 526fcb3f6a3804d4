// A thread that calls a callback at a fixed rate on an absolute schedule.
#pragma once

#include "core/tick_callback.h"
#include "core/worker_clock.h"
#include "platform/threads.h"

#include <atomic>
#include <cstdint>

namespace orvelle {

// The lowest rate Start accepts, in ticks per second.
inline constexpr double MinimumTickRate = 0.00001;

// Runs one thread per Start that calls the callback at `rate` ticks per
// second. Due times are computed from the first tick, so slow calls do not
// shift the schedule; a late thread makes one call that counts the ticks it
// skipped instead of a burst of calls.
//
// An owner whose work piles up faster than the rate drains it can ask for one
// call beyond the schedule with WakeEarly; the schedule stays as it was.
//
// Thread rules: Start, Stop and destruction are called by the owner, one at a
// time and never from inside the callback; the callback runs on the worker's
// thread only, never twice at once. Stop returns only once the thread has
// ended, so the callback's object is free to go when it returns; the
// caller must not hold a lock that the callback takes. WakeEarly may be called
// from any thread at any time during the worker's life.
class PeriodicWorker {
public:
    explicit PeriodicWorker(DWORD stopTimeout, WorkerClock& clock = SystemWorkerClock());
    virtual ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // Ends a run under way, then starts a new one whose thread calls
    // `callback` (see TickCode for the calls it gets). Returns the new
    // thread's identifier, or 0 when nothing was started: a rate below
    // MinimumTickRate or not finite and a callback that is none leave a run
    // under way untouched; a failure to create the stop event or the thread
    // leaves the worker stopped.
    DWORD Start(double rate, TickCallback callback);

    // Ends the current run, if any: the thread makes its final call and ends
    // before Stop returns, however long that takes. Only the first Stop after
    // a Start acts.
    void Stop();

    // A thread waiting for its next tick makes a call with code 1 at once,
    // without moving the schedule; one busy in a call makes it right after.
    // Requests made before the next call count as one, and only the first
    // signals the thread, so an owner may ask as often as it likes. Without
    // a run, or when the worker's wake event could not be made, nothing
    // happens.
    void WakeEarly();

private:
    static DWORD WINAPI ThreadProc(LPVOID worker);
    void TickLoop();
    bool StopRequested();
    void AwaitThreadEnd();

    const DWORD stopTimeout;
    WorkerClock& clock;
    TickCallback callback;
    double rate = 0.0;
    UniqueHandle thread;
    UniqueHandle stopEvent;
    // Auto-reset; made with the worker and kept for its whole life, so that
    // WakeEarly never meets a handle being closed.
    const UniqueHandle wakeEvent;
    // True once Stop has begun.
    std::atomic<bool> stopFlag{false};
    // True from a WakeEarly that signalled the wake event until the next
    // call begins.
    std::atomic<bool> wakeRequested{false};
};

} // namespace orvelle

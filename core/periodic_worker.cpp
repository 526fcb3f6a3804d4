#include "core/periodic_worker.h"

#include <cmath>

namespace orvelle {
namespace {

// Whether `time` comes before `reference` on the wrapping millisecond clock.
// Judged by the signed difference, so that a due time just past the wrap of
// the 32-bit count is still ahead of a time just before it, and the other way
// round; a plain unsigned comparison would then wait about 49 days, or count
// some hundred million skipped ticks.
bool IsBefore(DWORD time, DWORD reference)
{
    return static_cast<std::int32_t>(time - reference) < 0;
}

// t0 + tick * 1000 / rate, truncated and taken modulo 2^32. Below 2^63 ms for
// every accepted rate and 32-bit tick, so the conversion is exact.
DWORD DueTime(DWORD start, DWORD tick, double rate)
{
    const double offset = static_cast<double>(tick) * 1000.0 / rate;
    return start + static_cast<DWORD>(static_cast<std::uint64_t>(offset));
}

// Ticks skipped by a thread `lateness` ms past a due time. Bounded so that the
// call's code (missed + 1) stays a positive 32-bit number at any rate.
DWORD MissedTicks(DWORD lateness, double rate)
{
    constexpr DWORD mostMissed = INT32_MAX - 1;
    const double missed = static_cast<double>(lateness) * rate * 0.001;
    return missed < static_cast<double>(mostMissed) ? static_cast<DWORD>(missed) : mostMissed;
}

} // namespace

PeriodicWorker::PeriodicWorker(DWORD timeout, WorkerClock& scheduleClock)
    : stopTimeout(timeout), clock(scheduleClock), wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{}

PeriodicWorker::~PeriodicWorker()
{
    Stop();
}

DWORD PeriodicWorker::Start(double tickRate, TickCallback tickCallback)
{
    // Infinity and NaN give no schedule: every due time would be t0, or none.
    if (!(tickRate >= MinimumTickRate) || std::isinf(tickRate) || !tickCallback) {
        return 0;
    }
    Stop();
    stopFlag.store(false);
    callback = tickCallback;
    rate = tickRate;
    // A request left from the run before is not one for this run.
    if (wakeEvent) {
        ResetEvent(wakeEvent.Get());
    }
    wakeRequested.store(false);

    DWORD threadId = 0;
    stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (stopEvent) {
        thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, &threadId));
    }
    if (!thread) {
        threadId = 0;
        Stop();
    }
    return threadId;
}

void PeriodicWorker::Stop()
{
    if (stopFlag.exchange(true)) {
        return;
    }
    if (thread) {
        SetEvent(stopEvent.Get());
        AwaitThreadEnd();
    }
    // The event is closed here, after the thread has ended, never by the
    // thread: a handle closed while Stop may still signal it could already
    // name another object.
    thread.Reset();
    stopEvent.Reset();
    callback = TickCallback();
}

// The final call finalises the owner's work (the output file), so the thread
// is never abandoned or ended by force: past the stop timeout Stop keeps
// waiting.
void PeriodicWorker::AwaitThreadEnd()
{
    DWORD timeout = stopTimeout;
    while (WaitForSingleObject(thread.Get(), timeout) == WAIT_TIMEOUT) {
        timeout = INFINITE;
    }
}

void PeriodicWorker::WakeEarly()
{
    if (wakeEvent && !wakeRequested.exchange(true)) {
        SetEvent(wakeEvent.Get());
    }
}

DWORD WINAPI PeriodicWorker::ThreadProc(LPVOID worker)
{
    static_cast<PeriodicWorker*>(worker)->TickLoop();
    return 0;
}

bool PeriodicWorker::StopRequested()
{
    return stopFlag.load();
}

void PeriodicWorker::TickLoop()
{
    bool goOn = callback(TickCode::First());
    const DWORD start = clock.Now();
    DWORD tick = 0;
    while (goOn && !StopRequested()) {
        ++tick;
        TickCode code = TickCode::Covering(1);
        const DWORD now = clock.Now();
        const DWORD due = DueTime(start, tick, rate);
        if (IsBefore(now, due)) {
            // A failed wait counts as the due time reached.
            const DWORD waited = wakeEvent ? clock.WaitForStopOrWake(stopEvent.Get(), wakeEvent.Get(), due - now)
                                           : clock.WaitForStop(stopEvent.Get(), due - now);
            if (waited == WAIT_OBJECT_0) {
                break;
            }
            if (waited == WAIT_OBJECT_0 + 1) {
                // An early call: this tick stays due when it was.
                --tick;
            }
        } else {
            const DWORD missed = MissedTicks(now - due, rate);
            tick += missed;
            code = TickCode::Covering(static_cast<std::int32_t>(missed) + 1);
        }
        // A request from here on is for work this call may not see: it
        // signals again, for the call after this one.
        wakeRequested.store(false);
        goOn = callback(code);
    }
    callback(TickCode::Final());
}

} // namespace orvelle

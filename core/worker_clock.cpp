/*
 * Implements the worker's clock with the Windows multimedia timer and kernel waits, behind one
 * shared instance.
 */
#include "core/worker_clock.h"

namespace orvelle {
namespace {

struct SystemClock final : WorkerClock {
    DWORD Now() override { return timeGetTime(); }
    DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) override
    {
        return WaitForSingleObject(stopEvent, milliseconds);
    }
    DWORD WaitForStopOrWake(HANDLE stopEvent, HANDLE wakeEvent, DWORD milliseconds) override
    {
        // The stop event comes first because the lowest signalled index is reported, so a stop
        // wins when both are set.
        const HANDLE events[] = {stopEvent, wakeEvent};
        return WaitForMultipleObjects(2, events, FALSE, milliseconds);
    }
};

} // namespace

DWORD WorkerClock::WaitForStopOrWake(HANDLE stopEvent, HANDLE, DWORD milliseconds)
{
    return WaitForStop(stopEvent, milliseconds);
}

WorkerClock& SystemWorkerClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace orvelle

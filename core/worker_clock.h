// The time source and the wait that a PeriodicWorker's schedule runs on.
#pragma once

#include "platform/threads.h"
#include "platform/timing.h"

namespace orvelle {

// Reads the millisecond clock and waits for the stop signal. The system clock
// is the real one; tests substitute their own to drive a schedule through
// stalls and the 32-bit wrap without real delays.
struct WorkerClock {
    // Milliseconds in timeGetTime's form: unsigned 32-bit, wrapping.
    virtual DWORD Now() = 0;
    // Waits up to `milliseconds` for `stopEvent`; answers as WaitForSingleObject.
    virtual DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) = 0;
    // Waits up to `milliseconds` for either event; answers as
    // WaitForMultipleObjects over {stopEvent, wakeEvent}: WAIT_OBJECT_0 for
    // the stop, WAIT_OBJECT_0 + 1 for the wake. A clock that does not model
    // early wakes waits for the stop alone.
    virtual DWORD WaitForStopOrWake(HANDLE stopEvent, HANDLE wakeEvent, DWORD milliseconds);

protected:
    ~WorkerClock() = default;
};

// timeGetTime, WaitForSingleObject and WaitForMultipleObjects; one instance
// for the whole module.
WorkerClock& SystemWorkerClock();

} // namespace orvelle

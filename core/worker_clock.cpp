#include "core/worker_clock.h"

namespace orvelle {
namespace {

struct SystemClock final : WorkerClock {
    DWORD Now() override { return timeGetTime(); }
    DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) override
    {
        return WaitForSingleObject(stopEvent, milliseconds);
    }
};

} // namespace

WorkerClock& SystemWorkerClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace orvelle

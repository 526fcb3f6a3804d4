#include "module/module_state.h"

#include "framework/live_objects.h"
#include "platform/sync.h"

#include <atomic>

namespace orvelle {
namespace {

std::atomic<HINSTANCE> moduleInstance{nullptr};
LONG volatile serverLocks = 0;

} // namespace

HINSTANCE ModuleInstance()
{
    return moduleInstance.load();
}

void StoreModuleInstance(HINSTANCE instance)
{
    moduleInstance.store(instance);
}

void ChangeServerLock(BOOL lock)
{
    if (lock) {
        InterlockedIncrement(&serverLocks);
    } else {
        InterlockedDecrement(&serverLocks);
    }
}

bool ModuleMayUnload()
{
    // An unmatched unlock leaves the count negative, which counts as unlocked.
    return InterlockedCompareExchange(&serverLocks, 0, 0) <= 0 && LiveObjectCount() == 0;
}

} // namespace orvelle

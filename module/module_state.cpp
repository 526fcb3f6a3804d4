#include "module/module_state.h"

#include "framework/live_objects.h"

#include <atomic>

namespace orvelle {
namespace {

std::atomic<HINSTANCE> moduleInstance{nullptr};
std::atomic<LONG> serverLocks{0};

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
        ++serverLocks;
    } else {
        --serverLocks;
    }
}

bool ModuleMayUnload()
{
    // An unmatched unlock leaves the count negative, which counts as unlocked.
    return serverLocks.load() <= 0 && LiveObjectCount() == 0;
}

} // namespace orvelle

// What the module keeps for its whole life: the instance handle the loader
// gave it and the server lock count. Any thread may read and change them.
#pragma once

#include "platform/win_types.h"

namespace orvelle {

HINSTANCE ModuleInstance();
// Stored by DllMain when the module is attached.
void StoreModuleInstance(HINSTANCE instance);

// IClassFactory::LockServer: TRUE adds one, FALSE takes one away, with no
// lower bound.
void ChangeServerLock(BOOL lock);

// No live object or factory and no server lock above zero.
bool ModuleMayUnload();

} // namespace orvelle

// In-process servers found in the registry: the default value of the key
// CLSID\{class}\InprocServer32 under HKEY_CLASSES_ROOT names a shared library,
// which is loaded and asked for the class's factory through its
// DllGetClassObject, as COM does.
#pragma once

#include "platform/com.h"

namespace orvelle::native {

// REGDB_E_CLASSNOTREG when the registry names no server for `classId`.
HRESULT CreateFromInprocServer(REFCLSID classId, IUnknown* outer, REFIID riid, void** object);

// Unloads the servers whose DllCanUnloadNow answers S_OK.
void FreeUnusedInprocServers();

} // namespace orvelle::native

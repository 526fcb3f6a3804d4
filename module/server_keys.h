// The COM server keys of a class under HKEY_CLASSES_ROOT: CLSID\{class id}
// with the class name, and its in-process server subkey with the module path
// and threading model.
#pragma once

#include "platform/guid.h"
#include "platform/registry.h"

namespace orvelle {

// Creates (or opens) the class key and its server key and sets their values.
// The first registry failure e ends it with HRESULT_FROM_WIN32(e); what was
// written before stays, and other values and subkeys are left alone.
HRESULT WriteServerKeys(REFCLSID classId, LPCWSTR name, LPCWSTR path, LPCWSTR threadingModel, LPCWSTR serverKeyName);

// Removes the class key with everything below it, subkeys of other software
// included. A class key that is not there is no error.
HRESULT DeleteServerKeys(REFCLSID classId);

// Deletes `name` below `parent` depth first. S_OK when the key is not there
// (it is gone already); E_FAIL for an empty name, which would name the parent
// itself. A key that cannot be opened or deleted ends the walk with its error.
HRESULT DeleteKeyTree(HKEY parent, LPCWSTR name);

} // namespace orvelle

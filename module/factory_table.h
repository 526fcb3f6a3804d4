// The module's creatable classes: each class id with the function that makes
// an instance and the data that registers it.
#pragma once

#include "framework/com_object.h"
#include "framework/filter_setup.h"

#include <span>

namespace orvelle {

// Makes one whole instance with a reference count of 0 and sets *result to
// S_OK, or returns null with the failure in *result: never a half-made one.
using CreateFunction = ComObject* (*)(IUnknown* outer, HRESULT* result);
// Called when the module is loaded (TRUE) and unloaded (FALSE).
using InitFunction = void (*)(BOOL loading, const CLSID* classId);

struct FactoryTableEntry {
    const WCHAR* name;
    const CLSID* classId;
    CreateFunction create;
    InitFunction init;              // may be null
    const FilterSetupRecord* setup; // null for a class the filter mapper does not list
};

// Every row, in table order.
std::span<const FactoryTableEntry> FactoryTable();

// The first row for `classId`, or null.
const FactoryTableEntry* FindFactoryEntry(REFCLSID classId);

} // namespace orvelle

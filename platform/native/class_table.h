// The classes CoCreateInstance knows before it looks in the registry: those a
// test added for a scope, then the runtime's built-in ones.
#pragma once

#include "platform/com.h"

namespace orvelle::native {

// Makes an instance of a built-in class; built-ins refuse aggregation, so
// there is no outer unknown.
using BuiltInCreateFunction = HRESULT (*)(REFIID riid, void** object);

// Runs the create function of a class a test added and returns true, with its
// answer in *result; false when no test class has `classId`.
bool CreateTestClassInstance(REFCLSID classId, IUnknown* outer, REFIID riid, void** object, HRESULT* result);

// The built-in class's create function, or null.
BuiltInCreateFunction FindBuiltInClass(REFCLSID classId);

} // namespace orvelle::native

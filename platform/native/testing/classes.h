// The native COM runtime's class table, as tests see it: classes that a test
// makes creatable through CoCreateInstance for a scope, the calling thread's
// CoInitialize depth, and a count of the runtime's own live objects.
#pragma once

#include "platform/com.h"

#include <functional>

namespace orvelle::test {

// Makes one instance for CoCreateInstance; `outer` is passed as the caller gave
// it, so the function decides about aggregation.
using ClassCreateFunction = std::function<HRESULT(IUnknown* outer, REFIID riid, void** object)>;

// CoCreateInstance of `classId` runs `create` while this object lives. It comes
// before the built-in classes and the registry, so a test can stand in for one.
class ScopedClass {
public:
    ScopedClass(REFCLSID classId, ClassCreateFunction create);
    ~ScopedClass();
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

private:
    long id;
};

// How many CoInitialize calls of the calling thread are not yet matched by a
// CoUninitialize.
long ComInitializeDepth();

// The allocators, samples and filter mappers of the native runtime alive now.
long LiveRuntimeObjects();

} // namespace orvelle::test

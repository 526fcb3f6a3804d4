// The filter module opened by path and its entry points resolved, as a COM
// host does it; freed again at the end of the scope.
#pragma once

#include "platform/module.h"

#include <string>

namespace orvelle::test {

// The module the build made.
std::u16string BuiltModulePath();

class LoadedModule {
public:
    explicit LoadedModule(const std::u16string& path = BuiltModulePath());
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // False when the module or one of its entry points could not be found.
    bool Usable() const;

    HRESULT GetClassObject(REFCLSID classId, REFIID riid, void** object) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

private:
    HMODULE module;
    decltype(&DllGetClassObject) getClassObject = nullptr;
    decltype(&DllCanUnloadNow) canUnloadNow = nullptr;
    decltype(&DllRegisterServer) registerServer = nullptr;
    decltype(&DllUnregisterServer) unregisterServer = nullptr;
};

} // namespace orvelle::test

/*
 * Loads the module from a path and looks up its four COM entry points by name; the calls then go
 * straight through the stored pointers. A failed load or lookup only leaves null pointers behind,
 * and the forwarding methods do not check them, so a caller must see Usable() return true first.
 */
#include "tests/module/loaded_module.h"

namespace orvelle::test {

std::u16string BuiltModulePath()
{
    return u"" ORVELLE_MODULE_PATH;
}

LoadedModule::LoadedModule(const std::u16string& path) : module(LoadLibraryW(path.c_str()))
{
    if (module == nullptr) {
        return;
    }
    getClassObject = ProcedureAddress<decltype(getClassObject)>(module, "DllGetClassObject");
    canUnloadNow = ProcedureAddress<decltype(canUnloadNow)>(module, "DllCanUnloadNow");
    registerServer = ProcedureAddress<decltype(registerServer)>(module, "DllRegisterServer");
    unregisterServer = ProcedureAddress<decltype(unregisterServer)>(module, "DllUnregisterServer");
}

// Objects from the module run code inside it, so they must all be released before this.
LoadedModule::~LoadedModule()
{
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

bool LoadedModule::Usable() const
{
    return module != nullptr && getClassObject != nullptr && canUnloadNow != nullptr && registerServer != nullptr &&
           unregisterServer != nullptr;
}

HRESULT LoadedModule::GetClassObject(REFCLSID classId, REFIID riid, void** object) const
{
    return getClassObject(classId, riid, object);
}

HRESULT LoadedModule::CanUnloadNow() const
{
    return canUnloadNow();
}

HRESULT LoadedModule::RegisterServer() const
{
    return registerServer();
}

HRESULT LoadedModule::UnregisterServer() const
{
    return unregisterServer();
}

} // namespace orvelle::test

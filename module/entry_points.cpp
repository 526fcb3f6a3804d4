// The five functions the module exports: the loader's notifications, the
// class factories and the unload check for COM, and self-registration.
#include "module/class_factory.h"
#include "module/factory_table.h"
#include "module/module_state.h"
#include "module/self_registration.h"
#include "platform/module.h"

#include <new>

namespace orvelle {
namespace {

// Runs under the loader lock: nothing here may load a module or wait.
void CallInitFunctions(BOOL loading)
{
    for (const FactoryTableEntry& row : FactoryTable()) {
        if (row.init != nullptr) {
            row.init(loading, row.classId);
        }
    }
}

} // namespace
} // namespace orvelle

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        orvelle::StoreModuleInstance(instance);
        orvelle::CallInitFunctions(TRUE);
    } else if (reason == DLL_PROCESS_DETACH) {
        orvelle::CallInitFunctions(FALSE);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID riid, LPVOID* object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    const orvelle::FactoryTableEntry* entry = orvelle::FindFactoryEntry(classId);
    if (entry == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) orvelle::FilterClassFactory(*entry);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Made with no reference: the caller's is its first.
    return orvelle::HandOutInterface(static_cast<IClassFactory*>(factory), object);
}

STDAPI DllCanUnloadNow()
{
    return orvelle::ModuleMayUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return orvelle::SelfRegister(TRUE);
}

STDAPI DllUnregisterServer()
{
    return orvelle::SelfRegister(FALSE);
}

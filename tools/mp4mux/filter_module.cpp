/*
 * Loads a COM server module from a path and creates filters through its class factory, without
 * using the registry. Load must succeed first; until then CreateFilter and CanUnloadNow return
 * E_UNEXPECTED.
 */
#include "tools/mp4mux/filter_module.h"

#include "platform/hresult_checks.h"
#include "platform/threads.h"

namespace orvelle {

FilterModule::~FilterModule()
{
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

// The members are set only once both entry points are found, so a failed call leaves the object
// unloaded and Load can be tried again.
HRESULT FilterModule::Load(const WideString& path)
{
    if (module != nullptr) {
        return S_OK;
    }
    HMODULE loaded = LoadLibraryW(path.c_str());
    if (loaded == nullptr) {
        const DWORD error = GetLastError();
        // An error code of 0 would convert to S_OK and pass for success, hence E_FAIL.
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    const auto classObject = ProcedureAddress<GetClassObjectFunction>(loaded, "DllGetClassObject");
    const auto unloadNow = ProcedureAddress<CanUnloadNowFunction>(loaded, "DllCanUnloadNow");
    if (classObject == nullptr || unloadNow == nullptr) {
        // The destructor frees only what is stored in the member, so this handle has to be
        // released here.
        FreeLibrary(loaded);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    module = loaded;
    getClassObject = classObject;
    canUnloadNow = unloadNow;
    return S_OK;
}

HRESULT FilterModule::CreateFilter(REFCLSID classId, ComPtr<IBaseFilter>& filter) const
{
    if (module == nullptr) {
        return E_UNEXPECTED;
    }
    ComPtr<IClassFactory> factory;
    RETURN_IF_FAILED(getClassObject(classId, IID_IClassFactory, factory.PutVoid()));
    return factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid());
}

HRESULT FilterModule::CanUnloadNow() const
{
    return module != nullptr ? canUnloadNow() : E_UNEXPECTED;
}

} // namespace orvelle

// The muxer's in-process server, loaded the way a COM host loads one: by
// path, through its DllGetClassObject and DllCanUnloadNow entry points.
#pragma once

#include "orvelle/muxer_class_id.h"
#include "platform/com.h"
#include "platform/dshow_interfaces.h"
#include "platform/module.h"

#include <string>

namespace orvelle {

using WideString = std::basic_string<WCHAR>;

// Loaded once, unloaded at destruction, which must come after every object
// the module made has been released. Used from the application thread.
class FilterModule {
public:
    FilterModule() = default;
    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    // Loads the module at `path` and finds its entry points; an error says
    // which step failed. A module already loaded stays and S_OK is returned.
    HRESULT Load(const WideString& path);
    bool IsLoaded() const { return module != nullptr; }

    // DllGetClassObject for the class, then IClassFactory::CreateInstance
    // without an outer object.
    HRESULT CreateFilter(REFCLSID classId, ComPtr<IBaseFilter>& filter) const;

    // What the module's DllCanUnloadNow answers: S_OK once nothing of it is
    // alive; E_UNEXPECTED when no module is loaded.
    HRESULT CanUnloadNow() const;

private:
    using GetClassObjectFunction = HRESULT(STDMETHODCALLTYPE*)(REFCLSID classId, REFIID iid, void** object);
    using CanUnloadNowFunction = HRESULT(STDMETHODCALLTYPE*)();

    HMODULE module = nullptr;
    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;
};

} // namespace orvelle

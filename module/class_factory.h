// The class factory that DllGetClassObject hands out for one factory table row.
#pragma once

#include "framework/live_objects.h"
#include "module/factory_table.h"

namespace orvelle {

// One interface, IClassFactory, which answers for IUnknown too. Counted in
// LiveObjectCount while it lives, so the module stays loaded. Created with a
// reference count of 0 and destroyed by the Release that brings it back to 0;
// any thread may call it.
class FilterClassFactory final : public IClassFactory {
public:
    // `entry` is a row of the static factory table.
    explicit FilterClassFactory(const FactoryTableEntry& entry);
    FilterClassFactory(const FilterClassFactory&) = delete;
    FilterClassFactory& operator=(const FilterClassFactory&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~FilterClassFactory() = default;

    LiveObjectTally tally;
    const FactoryTableEntry& entry;
    LONG volatile referenceCount = 0;
};

} // namespace orvelle

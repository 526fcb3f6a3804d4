// The class factory that DllGetClassObject hands out for one factory table row.
#pragma once

#include "framework/live_objects.h"
#include "framework/single_interface_object.h"
#include "module/factory_table.h"

namespace orvelle {

// Counted in LiveObjectCount while it lives, so the module stays loaded.
// Created with no reference, as SingleInterfaceObject says; any thread may
// call it.
class FilterClassFactory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
public:
    // `entry` is a row of the static factory table.
    explicit FilterClassFactory(const FactoryTableEntry& entry);

    // IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~FilterClassFactory() override = default;

    LiveObjectTally tally;
    const FactoryTableEntry& entry;
};

} // namespace orvelle

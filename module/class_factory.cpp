#include "module/class_factory.h"

#include "framework/owned_object.h"
#include "module/module_state.h"

namespace orvelle {

FilterClassFactory::FilterClassFactory(const FactoryTableEntry& entry) : entry(entry) {}

HRESULT STDMETHODCALLTYPE FilterClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // An aggregating caller must hold the inner IUnknown, so it may ask for nothing else.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    HRESULT result = S_OK;
    // Ours from here, whatever comes back: our reference keeps the object
    // alive through the query, and its release destroys an object that lacks
    // `riid`, or one that came with a failure although it should not.
    const OwnedObject<ComObject> created(entry.create(outer, &result));
    if (FAILED(result)) {
        return result;
    }
    if (!created) {
        return E_OUTOFMEMORY;
    }
    return created->InnerQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE FilterClassFactory::LockServer(BOOL lock)
{
    ChangeServerLock(lock);
    return S_OK;
}

} // namespace orvelle

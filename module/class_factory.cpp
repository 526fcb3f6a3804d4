#include "module/class_factory.h"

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
    ComObject* created = entry.create(outer, &result);
    if (created == nullptr) {
        return FAILED(result) ? result : E_OUTOFMEMORY;
    }
    if (FAILED(result)) {
        delete created;
        return result;
    }
    // The object starts at 0 references: ours keeps it alive through the
    // query, and its release destroys the object when the query failed.
    created->InnerAddRef();
    const HRESULT queried = created->InnerQueryInterface(riid, object);
    created->InnerRelease();
    return queried;
}

HRESULT STDMETHODCALLTYPE FilterClassFactory::LockServer(BOOL lock)
{
    ChangeServerLock(lock);
    return S_OK;
}

} // namespace orvelle

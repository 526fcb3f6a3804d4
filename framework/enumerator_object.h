// The IUnknown of an enumerator: a COM object of one interface with its own
// reference count, not aggregatable and not counted in LiveObjectCount.
#pragma once

#include "framework/com_object.h"
#include "platform/com.h"
#include "platform/sync.h"

namespace orvelle {

// Created with one reference, owned by the creator; the last Release deletes
// the enumerator. AddRef and Release are atomic; nothing else here locks.
template <typename Interface, const IID& interfaceId>
class EnumeratorObject : public Interface {
public:
    EnumeratorObject(const EnumeratorObject&) = delete;
    EnumeratorObject& operator=(const EnumeratorObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) final
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, interfaceId) || IsEqualIID(iid, IID_IUnknown)) {
            return HandOutInterface(this, object);
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() final { return static_cast<ULONG>(InterlockedIncrement(&referenceCount)); }

    ULONG STDMETHODCALLTYPE Release() final
    {
        const LONG remaining = InterlockedDecrement(&referenceCount);
        if (remaining == 0) {
            delete this;
        }
        return static_cast<ULONG>(remaining);
    }

protected:
    EnumeratorObject() = default;
    virtual ~EnumeratorObject() = default;

private:
    LONG volatile referenceCount = 1;
};

} // namespace orvelle

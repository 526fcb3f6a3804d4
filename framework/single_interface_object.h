// The IUnknown of a COM object of one interface with its own reference count,
// not aggregatable: the enumerators and the class factory.
#pragma once

#include "framework/com_object.h"
#include "platform/com.h"

#include <atomic>
#include <type_traits>

namespace orvelle {

// Created with a reference count of 0, as a ComObject is: the creator takes
// the first reference (HandOutCreated gives it to the creator's caller), and
// the last Release deletes the object. AddRef and Release are atomic; nothing
// else here locks. Not counted in LiveObjectCount unless the class holds a
// LiveObjectTally.
template <typename Interface, const IID& interfaceId>
class SingleInterfaceObject : public Interface {
public:
    SingleInterfaceObject(const SingleInterfaceObject&) = delete;
    SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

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

    ULONG STDMETHODCALLTYPE AddRef() final { return static_cast<ULONG>(++referenceCount); }

    ULONG STDMETHODCALLTYPE Release() final
    {
        const LONG remaining = --referenceCount;
        if (remaining == 0) {
            delete this;
        }
        return static_cast<ULONG>(remaining);
    }

protected:
    SingleInterfaceObject() = default;
    virtual ~SingleInterfaceObject() = default;

private:
    std::atomic<LONG> referenceCount{0};
};

// Stores a new object of a count of 0 through `object` with the caller's
// reference, its first; a null `created` (no memory for it) gives
// E_OUTOFMEMORY with null stored.
template <typename Interface>
HRESULT HandOutCreated(std::type_identity_t<Interface>* created, Interface** object)
{
    *object = created;
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    created->AddRef();
    return S_OK;
}

} // namespace orvelle

// The IUnknown of the native runtime's own COM classes: an atomic reference
// count, QueryInterface over the interfaces the class names, and the count of
// live runtime objects that the test support's leak checks read.
#pragma once

#include "platform/com.h"
#include "platform/native/runtime_objects.h"

#include <atomic>
#include <new>

namespace orvelle::native {

// Created with no reference. AddRef, Release and QueryInterface may be called
// from any thread; the last Release calls LastReleased, which deletes the
// object unless the class does something else with it.
template <typename... Interfaces>
class NativeObject : public Interfaces... {
public:
    NativeObject(const NativeObject&) = delete;
    NativeObject& operator=(const NativeObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) final
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        IUnknown* answer = InterfaceFor(riid);
        *object = answer;
        if (answer == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() final { return references.fetch_add(1) + 1; }

    ULONG STDMETHODCALLTYPE Release() final
    {
        const ULONG remaining = references.fetch_sub(1) - 1;
        if (remaining == 0) {
            // May end the object: nothing of it is touched after.
            LastReleased();
        }
        return remaining;
    }

protected:
    NativeObject() = default;
    virtual ~NativeObject() = default;

    ULONG References() const { return references.load(); }
    void SetReferences(ULONG count) { references.store(count); }

private:
    // The interface pointer that answers `riid`, or null for an interface the
    // class does not have.
    virtual IUnknown* InterfaceFor(REFIID riid) = 0;
    virtual void LastReleased() { delete this; }

    std::atomic<ULONG> references{0};
    RuntimeObjectCount counted;
};

// The create function of a built-in class: a new `Object` asked for `riid`,
// gone again when it lacks that interface.
template <typename Object>
HRESULT CreateNativeObject(REFIID riid, void** object)
{
    auto* created = new (std::nothrow) Object;
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    created->AddRef();
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
}

} // namespace orvelle::native

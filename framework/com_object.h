// The base of the module's aggregatable COM objects: a reference count, an
// inner (non-delegating) IUnknown, and the owner that every further interface
// forwards its IUnknown methods to.
#pragma once

#include "framework/live_objects.h"
#include "platform/com.h"

#include <atomic>

namespace orvelle {

// Stores `pointer` through `object` and takes one reference through that very
// pointer, so a forwarding interface counts on its owner.
HRESULT HandOutInterface(IUnknown* pointer, void** object);

// Created with a reference count of 0: the creator takes the first reference
// with InnerAddRef. Destroyed exactly once, by the InnerRelease that brings
// the count to 0. The IUnknown methods may be called from any thread.
class ComObject {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Derived classes answer their own interfaces first and hand the rest to
    // their base's version. IID_IUnknown gives the inner interface.
    virtual HRESULT InnerQueryInterface(REFIID iid, void** object);
    virtual ULONG InnerAddRef();
    virtual ULONG InnerRelease();
    virtual ~ComObject() = default;

    // The object's own IUnknown, also when it is aggregated.
    IUnknown* InnerUnknown() { return &inner; }
    // The outer unknown given at construction, or the inner interface.
    IUnknown* Owner() const { return owner; }

protected:
    // `outer` (may be null) is not referenced: the outer object holds us.
    explicit ComObject(IUnknown* outer);

private:
    class InnerInterface final : public IUnknown {
    public:
        explicit InnerInterface(ComObject& object) : object(object) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override
        {
            return object.InnerQueryInterface(iid, result);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return object.InnerAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return object.InnerRelease(); }

    private:
        ComObject& object;
    };

    LiveObjectTally tally;
    InnerInterface inner;
    IUnknown* owner;
    std::atomic<LONG> referenceCount{0};
};

} // namespace orvelle

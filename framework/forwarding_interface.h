// A secondary COM interface of a ComObject: its IUnknown methods go to the
// object's owner unchanged, so references and queries land on the outer object
// of an aggregate (or on the object itself).
#pragma once

#include "framework/com_object.h"

namespace orvelle {

// Derive the object from ForwardingInterface<I> for each interface I it
// implements beyond IUnknown, and implement I's own methods in the object.
template <typename Interface>
class ForwardingInterface : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) final
    {
        return object.Owner()->QueryInterface(iid, result);
    }
    ULONG STDMETHODCALLTYPE AddRef() final { return object.Owner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() final { return object.Owner()->Release(); }

protected:
    // `owner` is the ComObject part of the object that derives from this.
    explicit ForwardingInterface(ComObject* owner) : object(*owner) {}
    ~ForwardingInterface() = default;
    ForwardingInterface(const ForwardingInterface&) = delete;
    ForwardingInterface& operator=(const ForwardingInterface&) = delete;

private:
    ComObject& object;
};

} // namespace orvelle

// IEnumMediaTypes over the types that a pin proposes (PinCore::PreferredTypeAt).
#pragma once

#include "framework/single_interface_object.h"
#include "platform/com.h"
#include "platform/dshow_interfaces.h"

namespace orvelle {

class PinCore;

// Holds one reference on the pin, and so on the pin's filter. Takes no lock;
// not for concurrent use from two threads.
// Unlike PinEnumerator it never resynchronises by itself: once the pin's type
// list changed, only Reset brings it back.
class TypeEnumerator final : public SingleInterfaceObject<IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    // A new enumerator, with no reference yet; a copy of `source`'s position
    // when one is given.
    TypeEnumerator(PinCore& pin, const TypeEnumerator* source);

    // Each record handed out belongs to the caller (DisposeAllocated).
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

private:
    ~TypeEnumerator() override;
    bool InSync() const;

    PinCore& pin;
    ComPtr<IPin> pinReference;
    LONG position = 0;
    LONG version;
};

} // namespace orvelle

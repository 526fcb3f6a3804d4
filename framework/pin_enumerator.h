// IEnumPins over a filter's pins. The enumerator remembers the pins it handed
// out, so that after the filter's pin list changed it hands out only the new
// ones.
#pragma once

#include "framework/object_list.h"
#include "framework/single_interface_object.h"
#include "platform/com.h"
#include "platform/dshow_interfaces.h"

namespace orvelle {

class FilterCore;

// Holds one reference on the filter. Takes no lock; not for concurrent use
// from two threads.
class PinEnumerator final : public SingleInterfaceObject<IEnumPins, IID_IEnumPins> {
public:
    // A new enumerator, with no reference yet; a copy of `source`'s position
    // when one is given.
    PinEnumerator(FilterCore& filter, const PinEnumerator* source);

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

private:
    ~PinEnumerator() override;
    bool InSync() const;

    FilterCore& filter;
    ComPtr<IBaseFilter> filterReference;
    LONG position = 0;
    LONG pinCount;
    LONG version;
    ObjectList seen;
};

} // namespace orvelle

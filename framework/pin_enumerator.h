// IEnumPins over a filter's pins. The enumerator remembers the pins it handed
// out, so that after the filter's pin list changed it hands out only the new
// ones.
#pragma once

#include "framework/object_list.h"
#include "platform/com.h"
#include "platform/dshow_interfaces.h"

namespace orvelle {

class FilterCore;

// Its own COM object (not aggregatable, not in LiveObjectCount) with one
// reference on the filter. Takes no lock; not for concurrent use from two
// threads, though AddRef and Release are atomic.
class PinEnumerator final : public IEnumPins {
public:
    // A new enumerator with one reference, owned by the caller; a copy of
    // `source`'s position when one is given.
    PinEnumerator(FilterCore& filter, const PinEnumerator* source);
    PinEnumerator(const PinEnumerator&) = delete;
    PinEnumerator& operator=(const PinEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

private:
    ~PinEnumerator();
    bool InSync() const;

    FilterCore& filter;
    ComPtr<IBaseFilter> filterReference;
    LONG position = 0;
    LONG pinCount;
    LONG version;
    LONG volatile referenceCount = 1;
    ObjectList seen;
};

} // namespace orvelle

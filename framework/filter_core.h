// The generic filter base: IBaseFilter (answering also for IMediaFilter and
// IPersist) and IAMovieSetup over ComObject. It keeps the state, the clock,
// the start time, the name and the graph; drives the connected pins through
// the state changes; finds and enumerates pins; and posts graph events.
#pragma once

#include "framework/com_object.h"
#include "framework/filter_setup.h"
#include "framework/forwarding_interface.h"
#include "platform/dshow_interfaces.h"
#include "platform/heap.h"
#include "platform/sync.h"

#include <atomic>

namespace orvelle {

class PinCore;

// The derived filter supplies the lock (re-entrant, shared with its pins), the
// pins and the registration data. State changes, clock, pin lookup and graph
// membership run under the lock; GetState, EnumPins, QueryFilterInfo,
// CurrentStreamTime and PostEvent take none, and PostEvent may be called from
// any thread.
class FilterCore : public ComObject, public ForwardingInterface<IBaseFilter>, public ForwardingInterface<IAMovieSetup> {
public:
    HRESULT InnerQueryInterface(REFIID iid, void** object) override;

    // The clock's time less the start time; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT CurrentStreamTime(REFERENCE_TIME* time);
    // Changes whenever the set of pins changes; enumerators compare it.
    virtual LONG PinListVersion();
    virtual LONG CountPins() = 0;
    // A pin for every index below CountPins, null for any other.
    virtual PinCore* PinAt(LONG index) = 0;
    // The mapper entry for IAMovieSetup, or null for a filter without one.
    virtual const FilterSetupRecord* SetupRecord() = 0;

    // Sends an event to the graph's event sink; E_NOTIMPL outside a graph.
    // EC_COMPLETE always carries this filter as its second parameter.
    HRESULT PostEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2);

    IBaseFilter* BaseFilter() { return this; }
    CRITICAL_SECTION* Lock() const { return lock; }
    // Readable without the lock, from any thread.
    FILTER_STATE State() const { return state.load(std::memory_order_relaxed); }

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classIdOut) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD millisecondsTimeout, FILTER_STATE* stateOut) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* newClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clockOut) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;
    // IAMovieSetup
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;

protected:
    // `filterLock` belongs to the derived filter and outlives this object.
    FilterCore(IUnknown* outer, CRITICAL_SECTION* filterLock, REFCLSID classId);
    ~FilterCore() override = default;

private:
    HRESULT UpdateRegistration(BOOL registering);

    std::atomic<FILTER_STATE> state{State_Stopped};
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME startTime = 0;
    CLSID classId;
    CRITICAL_SECTION* lock;
    HeapBlockPtr<WCHAR> name;
    // The graph holds us, so we hold no reference on it or on its sink.
    IFilterGraph* graph = nullptr;
    IMediaEventSink* eventSink = nullptr;
};

} // namespace orvelle

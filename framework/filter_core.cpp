/*
 * Implements the common part of a DirectShow filter: interface lookup, state changes, clock, pin
 * lookup, graph membership and registration. Pins come from CountPins and PinAt, and a state
 * change calls the connected ones in index order before the new state is stored. Run from the
 * stopped state goes through Pause first, so that pins are activated before they are run. The
 * state changes and the setters of clock and graph hold the filter lock, which is supplied from
 * outside.
 */
#include "framework/filter_core.h"

#include "framework/com_apartment.h"
#include "framework/pin_core.h"
#include "framework/pin_enumerator.h"
#include "framework/wide_string.h"
#include "platform/hresult_checks.h"
#include "platform/strings.h"

#include <new>

namespace orvelle {

FilterCore::FilterCore(IUnknown* outer, CRITICAL_SECTION* filterLock, REFCLSID classId)
    : ComObject(outer), ForwardingInterface<IBaseFilter>(this), ForwardingInterface<IAMovieSetup>(this),
      classId(classId), lock(filterLock)
{}

HRESULT FilterCore::InnerQueryInterface(REFIID iid, void** object)
{
    // IBaseFilter derives from IMediaFilter, and that from IPersist, so one pointer serves all
    // three.
    if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IPersist)) {
        return HandOutInterface(BaseFilter(), object);
    }
    if (IsEqualIID(iid, IID_IAMovieSetup)) {
        return HandOutInterface(static_cast<IAMovieSetup*>(this), object);
    }
    return ComObject::InnerQueryInterface(iid, object);
}

HRESULT FilterCore::CurrentStreamTime(REFERENCE_TIME* time)
{
    if (time == nullptr) {
        return E_POINTER;
    }
    if (!clock) {
        return VFW_E_NO_CLOCK;
    }
    // Stream time counts from the start time given to Run: a clock at 5,000,000 and a start of
    // 3,000,000 give 2,000,000, or 0.2 s.
    RETURN_IF_FAILED(clock->GetTime(time));
    *time -= startTime;
    return S_OK;
}

LONG FilterCore::PinListVersion()
{
    // The pins of a FilterCore are fixed for its life.
    return 1;
}

HRESULT FilterCore::PostEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2)
{
    if (eventSink == nullptr) {
        return E_NOTIMPL;
    }
    // The graph expects the sending filter as the second parameter of EC_COMPLETE, so whatever the
    // caller passed there is replaced.
    if (eventCode == EC_COMPLETE) {
        param2 = reinterpret_cast<LONG_PTR>(BaseFilter());
    }
    return eventSink->Notify(eventCode, param1, param2);
}

HRESULT FilterCore::GetClassID(CLSID* classIdOut)
{
    if (classIdOut == nullptr) {
        return E_POINTER;
    }
    *classIdOut = classId;
    return S_OK;
}

HRESULT FilterCore::Stop()
{
    ScopedLock guard(lock);
    HRESULT result = S_OK;
    if (State() != State_Stopped) {
        for (LONG index = 0; index < CountPins(); ++index) {
            PinCore* pin = PinAt(index);
            if (pin == nullptr || !pin->IsConnected()) {
                continue;
            }
            const HRESULT pinResult = pin->OnDeactivate();
            // One pin's failure does not keep the others from being deactivated; the first failure
            // is returned, and the filter ends up stopped all the same.
            if (FAILED(pinResult) && SUCCEEDED(result)) {
                result = pinResult;
            }
        }
    }
    state.store(State_Stopped, std::memory_order_relaxed);
    return result;
}

HRESULT FilterCore::Pause()
{
    ScopedLock guard(lock);
    // Pins are activated only when leaving the stopped state; pausing a running filter changes the
    // state alone.
    if (State() == State_Stopped) {
        for (LONG index = 0; index < CountPins(); ++index) {
            PinCore* pin = PinAt(index);
            if (pin != nullptr && pin->IsConnected()) {
                RETURN_IF_FAILED(pin->OnActivate());
            }
        }
    }
    state.store(State_Paused, std::memory_order_relaxed);
    return S_OK;
}

HRESULT FilterCore::Run(REFERENCE_TIME start)
{
    ScopedLock guard(lock);
    // Stored before any pin is started, so that a pin asking for the stream time in OnRun gets it
    // relative to this run.
    startTime = start;
    if (State() == State_Stopped) {
        // Through the interface, so that a derived filter's Pause runs.
        RETURN_IF_FAILED(BaseFilter()->Pause());
    }
    if (State() != State_Running) {
        for (LONG index = 0; index < CountPins(); ++index) {
            PinCore* pin = PinAt(index);
            if (pin != nullptr && pin->IsConnected()) {
                RETURN_IF_FAILED(pin->OnRun(start));
            }
        }
    }
    state.store(State_Running, std::memory_order_relaxed);
    return S_OK;
}

HRESULT FilterCore::GetState(DWORD, FILTER_STATE* stateOut)
{
    if (stateOut == nullptr) {
        return E_POINTER;
    }
    *stateOut = State();
    return S_OK;
}

HRESULT FilterCore::SetSyncSource(IReferenceClock* newClock)
{
    ScopedLock guard(lock);
    clock = ComPtr<IReferenceClock>(newClock);
    return S_OK;
}

HRESULT FilterCore::GetSyncSource(IReferenceClock** clockOut)
{
    if (clockOut == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(lock);
    *clockOut = ComPtr<IReferenceClock>(clock).Detach();
    return S_OK;
}

HRESULT FilterCore::EnumPins(IEnumPins** pins)
{
    if (pins == nullptr) {
        return E_POINTER;
    }
    return HandOutCreated<IEnumPins>(new (std::nothrow) PinEnumerator(*this, nullptr), pins);
}

HRESULT FilterCore::FindPin(LPCWSTR id, IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    if (id == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(lock);
    for (LONG index = 0; index < CountPins(); ++index) {
        PinCore* candidate = PinAt(index);
        // A pin's id is its name, compared with case; the pin found is returned with a reference
        // that the caller releases.
        if (candidate != nullptr && lstrcmpW(candidate->Name(), id) == 0) {
            *pin = candidate->PinInterface();
            (*pin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterCore::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    // Cuts a longer name to fit, terminator included.
    lstrcpynW(info->achName, name ? name.get() : OLESTR(""), MAX_FILTER_NAME);
    info->pGraph = graph;
    if (graph != nullptr) {
        graph->AddRef();
    }
    return S_OK;
}

HRESULT FilterCore::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName)
{
    ScopedLock guard(lock);
    // Neither the graph nor its sink is kept referenced: the graph holds its filters, and a
    // reference back would keep both alive for good. The graph calls again with null when the
    // filter leaves, which clears both pointers.
    graph = newGraph;
    eventSink = nullptr;
    if (newGraph != nullptr) {
        ComPtr<IMediaEventSink> sink;
        // A graph without an event sink is still joined; PostEvent then answers E_NOTIMPL.
        if (SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) {
            eventSink = sink.Get();
        }
    }
    // Without memory for the copy the filter simply has no name.
    name = CopyWideString(newName);
    return S_OK;
}

HRESULT FilterCore::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

HRESULT FilterCore::Register()
{
    return UpdateRegistration(TRUE);
}

HRESULT FilterCore::Unregister()
{
    return UpdateRegistration(FALSE);
}

HRESULT FilterCore::UpdateRegistration(BOOL registering)
{
    const FilterSetupRecord* setup = SetupRecord();
    if (setup == nullptr) {
        return S_FALSE;
    }
    HRESULT result = S_OK;
    {
        // Declared before the mapper, so that the mapper is released before the apartment is left.
        ComApartment apartment;
        ComPtr<IFilterMapper> mapper;
        result =
            CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper, mapper.PutVoid());
        if (SUCCEEDED(result)) {
            result = UpdateMapperEntry(setup, mapper.Get(), registering);
        }
    }
    // ERROR_FILE_NOT_FOUND counts as success, both when registering and when unregistering; other
    // results pass unchanged.
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : result;
}

} // namespace orvelle

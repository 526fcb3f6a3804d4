/*
 * A small filter graph that holds the filters, connects their pins, drives their state changes and
 * collects the events they send. Filters are added and connected first, then Run starts them;
 * Notify records how the run ends and sets an event that WaitForEnd waits on, after which Events
 * gives a copy of the record. The record is guarded by a lock, since Notify may come from a
 * streaming thread. Nothing here clears the record or the event again, so a graph serves one run.
 */
#include "tools/mp4mux/mux_graph.h"

#include "platform/hresult_checks.h"
#include "platform/strings.h"

#include <new>
#include <utility>

namespace orvelle {

MuxGraph* MuxGraph::Create()
{
    // Manual reset: once the end has been signalled, every later wait returns at once too.
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return nullptr;
    }
    return new (std::nothrow) MuxGraph(std::move(event));
}

MuxGraph::MuxGraph(UniqueHandle event)
    : ComObject(nullptr), ForwardingInterface<IFilterGraph>(this), ForwardingInterface<IMediaEventSink>(this),
      endEvent(std::move(event))
{}

MuxGraph::~MuxGraph()
{
    // The filters must be stopped before their pins are disconnected, since a connected pin may
    // refuse to let go while its filter is active.
    Stop();
    LeaveAll();
}

HRESULT MuxGraph::InnerQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IFilterGraph)) {
        return HandOutInterface(static_cast<IFilterGraph*>(this), object);
    }
    if (IsEqualIID(iid, IID_IMediaEventSink)) {
        return HandOutInterface(static_cast<IMediaEventSink*>(this), object);
    }
    return ComObject::InnerQueryInterface(iid, object);
}

int MuxGraph::IndexOf(IBaseFilter* filter) const
{
    for (int i = 0; i < memberCount; ++i) {
        if (members[i].filter.Get() == filter) {
            return i;
        }
    }
    return -1;
}

HRESULT MuxGraph::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    if (filter == nullptr) {
        return E_POINTER;
    }
    if (IndexOf(filter) >= 0) {
        return E_INVALIDARG;
    }
    if (memberCount == MaximumFilters) {
        return E_OUTOFMEMORY;
    }
    Member& member = members[memberCount];
    member.name[0] = 0;
    if (name != nullptr) {
        lstrcpynW(member.name, name, MAX_FILTER_NAME);
    }
    // The slot counts as taken only after the filter has agreed to join; when it refuses,
    // memberCount is unchanged and the next AddFilter uses the same slot.
    RETURN_IF_FAILED(filter->JoinFilterGraph(this, member.name));
    member.filter = ComPtr<IBaseFilter>(filter);
    ++memberCount;
    return S_OK;
}

// Both ends of each connection let go of each other, or the two filters
// would keep each other alive through their pins.
HRESULT MuxGraph::DisconnectPins(IBaseFilter& filter)
{
    ComPtr<IEnumPins> pins;
    RETURN_IF_FAILED(filter.EnumPins(pins.Put()));
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        ComPtr<IPin> peer;
        // ConnectedTo fails for a pin without a peer, which has nothing to undo. IPin::Disconnect
        // releases only the end it is called on, hence the two calls.
        if (SUCCEEDED(pin->ConnectedTo(peer.Put()))) {
            RETURN_IF_FAILED(peer->Disconnect());
            RETURN_IF_FAILED(pin->Disconnect());
        }
    }
    return S_OK;
}

HRESULT MuxGraph::RemoveFilter(IBaseFilter* filter)
{
    const int index = IndexOf(filter);
    if (index < 0) {
        return VFW_E_NOT_FOUND;
    }
    if (running) {
        return VFW_E_NOT_STOPPED;
    }
    RETURN_IF_FAILED(DisconnectPins(*filter));
    // Held here so that the filter outlives its slot until it has been told that it left the
    // graph. The later members then move down one place, keeping the order that Run and Stop go
    // by: removing index 1 of 3 moves index 2 to 1.
    ComPtr<IBaseFilter> leaving = std::move(members[index].filter);
    for (int i = index; i + 1 < memberCount; ++i) {
        members[i].filter = std::move(members[i + 1].filter);
        lstrcpynW(members[i].name, members[i + 1].name, MAX_FILTER_NAME);
    }
    --memberCount;
    return leaving->JoinFilterGraph(nullptr, nullptr);
}

void MuxGraph::LeaveAll()
{
    // Failures are passed over, so that one filter that will not disconnect does not keep the
    // others in the graph.
    for (int i = memberCount - 1; i >= 0; --i) {
        DisconnectPins(*members[i].filter.Get());
        members[i].filter->JoinFilterGraph(nullptr, nullptr);
        members[i].filter.Reset();
    }
    memberCount = 0;
}

HRESULT MuxGraph::EnumFilters(IEnumFilters** filters)
{
    if (filters != nullptr) {
        *filters = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT MuxGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter)
{
    if (name == nullptr || filter == nullptr) {
        return E_POINTER;
    }
    *filter = nullptr;
    for (int i = 0; i < memberCount; ++i) {
        // Names are not checked for duplicates when filters are added, so the one added first is
        // found. The caller receives a reference of its own and must release it.
        if (lstrcmpW(members[i].name, name) == 0) {
            *filter = ComPtr<IBaseFilter>(members[i].filter).Detach();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT MuxGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type)
{
    if (output == nullptr || input == nullptr) {
        return E_POINTER;
    }
    return running ? VFW_E_NOT_STOPPED : output->Connect(input, type);
}

HRESULT MuxGraph::Reconnect(IPin*)
{
    return E_NOTIMPL;
}

HRESULT MuxGraph::Disconnect(IPin* pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    return pin->Disconnect();
}

HRESULT MuxGraph::SetDefaultSyncSource()
{
    for (int i = 0; i < memberCount; ++i) {
        // Without a clock the filters do not hold samples back until their presentation time, so
        // the run goes as fast as the data can be handled.
        RETURN_IF_FAILED(members[i].filter->SetSyncSource(nullptr));
    }
    return S_OK;
}

HRESULT MuxGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR)
{
    bool ends = true;
    {
        ScopedLock guard(eventLock);
        switch (code) {
        case EC_COMPLETE:
            events.complete = true;
            break;
        case EC_ERRORABORT:
            // The first abort is kept, as later ones may only follow from it. A stopped stream is
            // recorded the same way below.
            if (!events.aborted) {
                events.aborted = true;
                events.abortResult = static_cast<HRESULT>(param1);
            }
            break;
        case EC_STREAM_ERROR_STOPPED:
            if (!events.streamStopped) {
                events.streamStopped = true;
                events.streamResult = static_cast<HRESULT>(param1);
            }
            break;
        // Ends the wait but sets no flag, so the record shows neither completion nor an abort.
        case EC_USERABORT:
            break;
        default:
            ends = false;
        }
    }
    // Set after the record is written, so a thread that this wakes finds the cause in Events.
    if (ends) {
        SetEvent(endEvent.Get());
    }
    return S_OK;
}

HRESULT MuxGraph::Run()
{
    // Set before the first Pause, so that RemoveFilter and ConnectDirect refuse from here on; Stop
    // clears it again when a filter fails to start.
    running = true;
    // Every filter is paused before the first one runs. A failure in either loop stops all
    // members, including those not reached yet.
    for (int i = 0; i < memberCount; ++i) {
        const HRESULT paused = members[i].filter->Pause();
        if (FAILED(paused)) {
            Stop();
            return paused;
        }
    }
    for (int i = 0; i < memberCount; ++i) {
        const HRESULT ran = members[i].filter->Run(0);
        if (FAILED(ran)) {
            Stop();
            return ran;
        }
    }
    return S_OK;
}

HRESULT MuxGraph::Stop()
{
    HRESULT result = S_OK;
    for (int i = memberCount - 1; i >= 0; --i) {
        const HRESULT stopped = members[i].filter->Stop();
        // Keeps the first failure but still stops the remaining filters. The graph counts as
        // stopped afterwards even when one of them failed.
        if (FAILED(stopped) && SUCCEEDED(result)) {
            result = stopped;
        }
    }
    running = false;
    return result;
}

bool MuxGraph::WaitForEnd(DWORD milliseconds) const
{
    return WaitForSingleObject(endEvent.Get(), milliseconds) == WAIT_OBJECT_0;
}

GraphEvents MuxGraph::Events() const
{
    ScopedLock guard(eventLock);
    return events;
}

} // namespace orvelle

/*
 * Implements a minimal DirectShow filter that processes no media: the calls a graph makes on it
 * mostly store a value, and the matching getters hand it back. JoinFilterGraph has to come before
 * PostComplete, which reaches the event sink through the graph pointer stored there. Objects here
 * start with a reference count of zero, so creating one is followed by taking the first reference,
 * and the last Release deletes it.
 */
#include "tests/wine/sink_probe.h"

#include "platform/hresult_checks.h"

#include <atomic>
#include <new>

namespace orvelle::wine {
namespace {

// The pins of a filter that has none.
class EmptyPinEnumerator final : public IEnumPins {
public:
    // A new enumerator through `pins`, with the caller's reference: made with
    // none, as every object of ours is, it has no other.
    static HRESULT HandOutNew(IEnumPins** pins)
    {
        *pins = new (std::nothrow) EmptyPinEnumerator;
        // `*pins` is already null here, so a caller that ignores the result finds no stale
        // pointer.
        if (*pins == nullptr) {
            return E_OUTOFMEMORY;
        }
        (*pins)->AddRef();
        return S_OK;
    }

    EmptyPinEnumerator(const EmptyPinEnumerator&) = delete;
    EmptyPinEnumerator& operator=(const EmptyPinEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IEnumPins) {
            *object = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because `references` is gone once the object has
        // deleted itself.
        const LONG left = --references;
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // Reports the end at once and leaves the caller's pin array untouched; `fetched` may be null.
    HRESULT STDMETHODCALLTYPE Next(ULONG, IPin**, ULONG* fetched) override
    {
        if (fetched != nullptr) {
            *fetched = 0;
        }
        return S_FALSE;
    }
    // Skip(0) succeeds, while Skip(1) already runs past the end and gives S_FALSE.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { return count == 0 ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override
    {
        if (clone == nullptr) {
            return E_POINTER;
        }
        // There is no position to copy, so a fresh enumerator serves as the clone.
        return HandOutNew(clone);
    }

private:
    EmptyPinEnumerator() = default;
    ~EmptyPinEnumerator() = default;

    std::atomic<LONG> references{0};
};

} // namespace

ComPtr<SinkProbe> SinkProbe::Create(Renderer renderer)
{
    return ComPtr<SinkProbe>(new (std::nothrow) SinkProbe(renderer));
}

// Gives E_UNEXPECTED while the probe is in no graph, and the graph's own error when it does not
// offer IMediaEventSink.
HRESULT SinkProbe::PostComplete()
{
    if (graph == nullptr) {
        return E_UNEXPECTED;
    }
    ComPtr<IMediaEventSink> sink;
    RETURN_IF_FAILED(graph->QueryInterface(IID_IMediaEventSink, sink.PutVoid()));
    // The cast matters: the class has two COM bases at different addresses, and an integer carries
    // no type by which the receiver could adjust it.
    return sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT SinkProbe::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    // IUnknown is answered through the IBaseFilter base whichever interface is asked, which keeps
    // the object's COM identity a single pointer.
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
        *object = static_cast<IBaseFilter*>(this);
    } else if (riid == IID_IAMFilterMiscFlags && renderer == Renderer::Declared) {
        *object = static_cast<IAMFilterMiscFlags*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG SinkProbe::AddRef()
{
    return static_cast<ULONG>(++references);
}

ULONG SinkProbe::Release()
{
    const LONG left = --references;
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT SinkProbe::GetClassID(CLSID* classId)
{
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = GUID_NULL;
    return S_OK;
}

HRESULT SinkProbe::Stop()
{
    state = State_Stopped;
    return S_OK;
}

HRESULT SinkProbe::Pause()
{
    state = State_Paused;
    return S_OK;
}

HRESULT SinkProbe::Run(REFERENCE_TIME)
{
    state = State_Running;
    return S_OK;
}

// Stop, Pause and Run change the state before they return, so there is no transition to wait for
// and the timeout is ignored.
HRESULT SinkProbe::GetState(DWORD, FILTER_STATE* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    *current = state;
    return S_OK;
}

HRESULT SinkProbe::SetSyncSource(IReferenceClock* newClock)
{
    clock = ComPtr<IReferenceClock>(newClock);
    return S_OK;
}

// Detaching a copy of the ComPtr gives the caller a reference of its own while the probe keeps its
// one. Without a clock the answer is null and S_OK.
HRESULT SinkProbe::GetSyncSource(IReferenceClock** current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    *current = ComPtr<IReferenceClock>(clock).Detach();
    return S_OK;
}

HRESULT SinkProbe::EnumPins(IEnumPins** pins)
{
    if (pins == nullptr) {
        return E_POINTER;
    }
    return EmptyPinEnumerator::HandOutNew(pins);
}

HRESULT SinkProbe::FindPin(LPCWSTR, IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT SinkProbe::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    lstrcpynW(info->achName, name, MAX_FILTER_NAME);
    // The caller must release pGraph, so a counted reference is made here from the uncounted
    // member.
    info->pGraph = ComPtr<IFilterGraph>(graph).Detach();
    return S_OK;
}

// A null `newGraph` means the filter is leaving its graph. The name is emptied first so that
// joining again without one does not keep the old; a long name is cut to MAX_FILTER_NAME - 1
// characters.
HRESULT SinkProbe::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName)
{
    graph = newGraph;
    name[0] = 0;
    if (newName != nullptr) {
        lstrcpynW(name, newName, MAX_FILTER_NAME);
    }
    return S_OK;
}

HRESULT SinkProbe::QueryVendorInfo(LPWSTR* vendorInfo)
{
    if (vendorInfo == nullptr) {
        return E_POINTER;
    }
    *vendorInfo = nullptr;
    return E_NOTIMPL;
}

// Gives the flag whatever `renderer` holds; QueryInterface is what hides this interface on an
// undeclared probe.
ULONG SinkProbe::GetMiscFlags()
{
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

} // namespace orvelle::wine

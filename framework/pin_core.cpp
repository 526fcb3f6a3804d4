#include "framework/pin_core.h"

#include "framework/filter_core.h"
#include "framework/type_enumerator.h"
#include "framework/wide_string.h"
#include "platform/strings.h"

#include <new>

namespace orvelle {

PinCore::PinCore(FilterCore& owner, LPCWSTR pinName, PIN_DIRECTION pinDirection)
    : ComObject(nullptr), ForwardingInterface<IPin>(this), ForwardingInterface<IQualityControl>(this), filter(owner),
      name(CopyWideString(pinName)), direction(pinDirection)
{}

HRESULT PinCore::InnerQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IPin)) {
        return HandOutInterface(PinInterface(), object);
    }
    if (IsEqualIID(iid, IID_IQualityControl)) {
        return HandOutInterface(static_cast<IQualityControl*>(this), object);
    }
    return ComObject::InnerQueryInterface(iid, object);
}

ULONG PinCore::InnerAddRef()
{
    return filter.BaseFilter()->AddRef();
}

ULONG PinCore::InnerRelease()
{
    // This may be the filter's last reference, and the pin goes with its filter, so no member may
    // be touched after the call.
    return filter.BaseFilter()->Release();
}

LONG PinCore::TypeListVersion()
{
    // A PinCore's preferred types never change.
    return 1;
}

HRESULT PinCore::OnActivate()
{
    return S_OK;
}

HRESULT PinCore::AdoptType(const AM_MEDIA_TYPE* type)
{
    return AssignFrom(connectionType, *type);
}

HRESULT PinCore::VetPeer(IPin* peer)
{
    // Starting from this pin's own direction means that a peer whose QueryDirection fails without
    // writing is refused.
    PIN_DIRECTION peerDirection = direction;
    peer->QueryDirection(&peerDirection);
    return peerDirection == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT PinCore::FinishConnection(IPin*)
{
    return S_OK;
}

HRESULT PinCore::PreferredTypeAt(LONG, AM_MEDIA_TYPE*)
{
    return E_UNEXPECTED;
}

CRITICAL_SECTION* PinCore::Lock() const
{
    return filter.Lock();
}

HRESULT PinCore::ConnectedTo(IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = ComPtr<IPin>(connectedPin).Detach();
    return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT PinCore::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    // The caller's record is overwritten, not released, so it must own nothing on entry.
    ScopedLock guard(Lock());
    if (!IsConnected()) {
        SetDefaults(*type);
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT copied = DeepCopy(*type, connectionType);
    if (FAILED(copied)) {
        // A type without its format block is no answer; leave the caller
        // nothing to free.
        ReleaseContents(*type);
    }
    return copied;
}

HRESULT PinCore::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    info->pFilter = filter.BaseFilter();
    info->pFilter->AddRef();
    // A long name is cut to MAX_PIN_NAME - 1 characters, which leaves room for the terminator.
    lstrcpynW(info->achName, name ? name.get() : OLESTR(""), MAX_PIN_NAME);
    info->dir = direction;
    return S_OK;
}

HRESULT PinCore::QueryDirection(PIN_DIRECTION* directionOut)
{
    if (directionOut == nullptr) {
        return E_POINTER;
    }
    *directionOut = direction;
    return S_OK;
}

HRESULT PinCore::QueryId(LPWSTR* id)
{
    // The name doubles as the pin's identifier, so pins of one filter need different names to be
    // told apart by it.
    return DuplicateWideString(name ? name.get() : OLESTR(""), id);
}

HRESULT PinCore::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    const HRESULT accepted = AcceptType(type);
    // Failures turn into S_FALSE and success codes pass unchanged: E_INVALIDARG gives S_FALSE,
    // S_OK stays S_OK.
    return FAILED(accepted) ? S_FALSE : accepted;
}

HRESULT PinCore::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (types == nullptr) {
        return E_POINTER;
    }
    return HandOutCreated<IEnumMediaTypes>(new (std::nothrow) TypeEnumerator(*this, nullptr), types);
}

HRESULT PinCore::QueryInternalConnections(IPin**, ULONG*)
{
    // Under the IPin contract this answer means that each input pin connects to all output pins.
    return E_NOTIMPL;
}

HRESULT PinCore::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    segmentStart = start;
    segmentStop = stop;
    segmentRate = rate;
    return S_OK;
}

HRESULT PinCore::Notify(IBaseFilter* sender, Quality)
{
    return sender == nullptr ? E_POINTER : S_OK;
}

HRESULT PinCore::SetSink(IQualityControl* sink)
{
    ScopedLock guard(Lock());
    // No reference is taken, so this pointer does not keep the sink alive; null clears it.
    qualitySink = sink;
    return S_OK;
}

} // namespace orvelle

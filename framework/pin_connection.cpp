// The connection protocol of PinCore: Connect with its type negotiation,
// ReceiveConnection, and Disconnect.
#include "framework/filter_core.h"
#include "framework/pin_core.h"
#include "platform/hresult_checks.h"

#include <initializer_list>

namespace orvelle {
namespace {

// Refusals that say only "not this type"; they never decide a negotiation's
// result over a more telling error.
bool IsPlainRefusal(HRESULT result)
{
    return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED;
}

// AcceptType's refusal as the connecting side reports it.
HRESULT RefusalOf(HRESULT accepted)
{
    // A success code other than S_OK, such as S_FALSE, is still a refusal. It has to become a
    // failure here, or the caller would be told of a connection that was not made.
    return SUCCEEDED(accepted) || accepted == E_FAIL || accepted == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : accepted;
}

// One type from `types` into `fetched`; false at the end of the list.
bool FetchNext(IEnumMediaTypes& types, AllocatedMediaTypePtr& fetched)
{
    AM_MEDIA_TYPE* type = nullptr;
    ULONG count = 0;
    const HRESULT result = types.Next(1, &type, &count);
    // The record is taken over whenever one was delivered, even if `result` is not S_OK, so it
    // cannot leak. The reset also frees the type fetched before.
    fetched.reset(count == 1 ? type : nullptr);
    return result == S_OK && fetched != nullptr;
}

} // namespace

HRESULT PinCore::CheckConnectable() const
{
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (filter.State() != State_Stopped && !canReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    return S_OK;
}

HRESULT PinCore::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (receivePin == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(Lock());
    RETURN_IF_FAILED(CheckConnectable());
    const HRESULT negotiated = NegotiateType(receivePin, type);
    if (FAILED(negotiated)) {
        // TryConnection has already cleaned up after its own failures; this call also covers a
        // negotiation that ended before any attempt. ResetConnection can therefore run more than
        // once for one failed Connect, and overrides must tolerate that.
        ResetConnection();
        return negotiated;
    }
    return S_OK;
}

HRESULT PinCore::NegotiateType(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    // A complete type is tried alone, with no fallback to the lists. A partial type only filters
    // the listed candidates, and a null one lets them all through.
    if (type != nullptr && !IsIncomplete(*type)) {
        return TryConnection(receivePin, type);
    }
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    // Both lists get a turn: with tryOwnTypesFirst false, ownList is false and then true, so the
    // receiving pin's types come before our own.
    for (const bool ownList : {tryOwnTypesFirst, !tryOwnTypesFirst}) {
        ComPtr<IEnumMediaTypes> types;
        // Our own list through the interface, so that a derived pin's counts.
        IPin* listOwner = ownList ? PinInterface() : receivePin;
        if (FAILED(listOwner->EnumMediaTypes(types.Put())) || !types) {
            continue;
        }
        const HRESULT tried = TryTypeList(receivePin, type, *types.Get());
        if (SUCCEEDED(tried)) {
            return S_OK;
        }
        if (!IsPlainRefusal(tried)) {
            result = tried;
        }
    }
    return result;
}

HRESULT PinCore::TryTypeList(IPin* receivePin, const AM_MEDIA_TYPE* type, IEnumMediaTypes& types)
{
    RETURN_IF_FAILED(types.Reset());
    AllocatedMediaTypePtr candidate;
    if (!FetchNext(types, candidate)) {
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    HRESULT recorded = S_OK;
    do {
        // In a do loop, continue jumps to the condition, so the next candidate is still fetched.
        if (type != nullptr && !MatchesTemplate(*candidate, *type)) {
            continue;
        }
        const HRESULT tried = TryConnection(receivePin, candidate.get());
        // Any success means the connection stands: trying another type now
        // would connect a connected pin a second time.
        if (SUCCEEDED(tried)) {
            return tried;
        }
        // The first telling error of the list is kept. If the attempts give E_FAIL,
        // VFW_E_NO_TRANSPORT and E_OUTOFMEMORY in turn, VFW_E_NO_TRANSPORT is returned.
        if (recorded == S_OK && !IsPlainRefusal(tried)) {
            recorded = tried;
        }
    } while (FetchNext(types, candidate));
    return FAILED(recorded) ? recorded : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinCore::TryConnection(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    HRESULT result = VetPeer(receivePin);
    if (FAILED(result)) {
        ResetConnection();
        return result;
    }
    const HRESULT accepted = AcceptType(type);
    if (accepted != S_OK) {
        result = RefusalOf(accepted);
    } else {
        // The peer and the type are recorded before ReceiveConnection, so that a receiving pin
        // which calls back on this thread finds this pin connected with the agreed type.
        connectedPin = ComPtr<IPin>(receivePin);
        result = AdoptType(type);
        if (SUCCEEDED(result)) {
            result = receivePin->ReceiveConnection(PinInterface(), type);
        }
        if (SUCCEEDED(result)) {
            result = FinishConnection(receivePin);
            if (SUCCEEDED(result)) {
                return result;
            }
            // The peer has accepted by now and holds its own side of the connection; it has to be
            // told that this side gave up.
            receivePin->Disconnect();
        }
    }
    ResetConnection();
    connectedPin.Reset();
    return result;
}

HRESULT PinCore::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (connector == nullptr || type == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(Lock());
    RETURN_IF_FAILED(CheckConnectable());
    HRESULT result = VetPeer(connector);
    if (FAILED(result)) {
        ResetConnection();
        return result;
    }
    const HRESULT accepted = AcceptType(type);
    if (accepted != S_OK) {
        ResetConnection();
        return RefusalOf(accepted);
    }
    connectedPin = ComPtr<IPin>(connector);
    result = AdoptType(type);
    if (SUCCEEDED(result)) {
        result = FinishConnection(connector);
    }
    if (SUCCEEDED(result)) {
        return S_OK;
    }
    // Here the peer is cleared before ResetConnection, whereas TryConnection and Disconnect clear
    // it afterwards. An override of ResetConnection therefore cannot rely on IsConnected or on the
    // peer.
    connectedPin.Reset();
    ResetConnection();
    return result;
}

HRESULT PinCore::Disconnect()
{
    ScopedLock guard(Lock());
    if (filter.State() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!IsConnected()) {
        return S_FALSE;
    }
    // The peer is let go only after the cleanup succeeds, so a failed Disconnect can be called
    // again instead of answering S_FALSE.
    RETURN_IF_FAILED(ResetConnection());
    connectedPin.Reset();
    return S_OK;
}

} // namespace orvelle

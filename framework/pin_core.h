// The generic pin base: IPin and IQualityControl over ComObject. It holds the
// pin's identity, its connection (peer and agreed media type) and the last
// segment, and runs the connection protocol: type negotiation when Connect is
// called on it, acceptance when a peer calls ReceiveConnection.
#pragma once

#include "framework/com_object.h"
#include "framework/forwarding_interface.h"
#include "framework/media_type_record.h"
#include "platform/dshow_interfaces.h"
#include "platform/heap.h"
#include "platform/sync.h"

#include <atomic>
#include <limits>

namespace orvelle {

class FilterCore;

// A pin lives exactly as long as its filter: its references count on the
// filter, which creates and deletes it. Connect, ReceiveConnection,
// Disconnect, ConnectionMediaType and SetSink run under the filter's lock
// (re-entrant); Connect holds it while it calls into the receiving pin. The
// other methods take no lock.
class PinCore : public ComObject, public ForwardingInterface<IPin>, public ForwardingInterface<IQualityControl> {
public:
    HRESULT InnerQueryInterface(REFIID iid, void** object) override;
    ULONG InnerAddRef() override;
    ULONG InnerRelease() override;

    // Changes whenever the list of preferred types changes.
    virtual LONG TypeListVersion();
    // The filter leaves State_Stopped, stops, or starts running; called on
    // connected pins only, with the filter lock held.
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate() = 0;
    virtual HRESULT OnRun(REFERENCE_TIME start) = 0;
    // S_OK accepts the type; any other answer refuses it.
    virtual HRESULT AcceptType(const AM_MEDIA_TYPE* type) = 0;
    // Keeps the agreed type as the connection media type.
    virtual HRESULT AdoptType(const AM_MEDIA_TYPE* type);
    // VFW_E_INVALID_DIRECTION for a peer of this pin's own direction.
    virtual HRESULT VetPeer(IPin* peer);
    // Undoes what a connection set up; runs after every failed attempt and on
    // Disconnect, where a failure keeps the connection.
    virtual HRESULT ResetConnection() = 0;
    // The last step of a connection; a failure undoes it.
    virtual HRESULT FinishConnection(IPin* peer);
    // The pin's own proposals for its TypeEnumerator; none by default.
    virtual HRESULT PreferredTypeAt(LONG position, AM_MEDIA_TYPE* type);
    // S_OK when data may be taken now.
    virtual HRESULT StreamingStatus() = 0;

    IPin* PinInterface() { return this; }
    FilterCore& Filter() const { return filter; }
    LPCWSTR Name() const { return name.get(); }
    PIN_DIRECTION Direction() const { return direction; }
    bool IsConnected() const { return connectedPin.Get() != nullptr; }
    // The agreed type; meaningful while connected. Read under the filter lock.
    const AM_MEDIA_TYPE& ConnectionType() const { return connectionType; }

    // IPin (EndOfStream, BeginFlush and EndFlush are the derived pin's)
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* directionOut) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // IQualityControl
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

protected:
    // The pin shares `owner`'s lock. Without a name, or without memory for
    // its copy, Name() is null and the pin reports an empty name.
    PinCore(FilterCore& owner, LPCWSTR pinName, PIN_DIRECTION pinDirection);
    ~PinCore() override = default;

    CRITICAL_SECTION* Lock() const;
    // Written under the filter lock, read by the streaming threads.
    bool HasRuntimeError() const { return runtimeError.load(std::memory_order_relaxed); }
    void SetRuntimeError(bool value) { runtimeError.store(value, std::memory_order_relaxed); }
    // Lets Connect and ReceiveConnection run while the filter is not stopped.
    void SetCanReconnectWhenActive(bool value) { canReconnectWhenActive = value; }
    // Negotiation tries this pin's own types before the receiving pin's.
    void SetTryOwnTypesFirst(bool value) { tryOwnTypesFirst = value; }

private:
    HRESULT NegotiateType(IPin* receivePin, const AM_MEDIA_TYPE* type);
    HRESULT TryTypeList(IPin* receivePin, const AM_MEDIA_TYPE* type, IEnumMediaTypes& types);
    HRESULT TryConnection(IPin* receivePin, const AM_MEDIA_TYPE* type);
    // VFW_E_NOT_STOPPED or VFW_E_ALREADY_CONNECTED when no connection may start.
    HRESULT CheckConnectable() const;

    FilterCore& filter;
    HeapBlockPtr<WCHAR> name;
    PIN_DIRECTION direction;
    ComPtr<IPin> connectedPin;
    std::atomic<bool> runtimeError{false};
    bool canReconnectWhenActive = false;
    bool tryOwnTypesFirst = false;
    IQualityControl* qualitySink = nullptr;
    MediaTypeRecord connectionType;
    REFERENCE_TIME segmentStart = 0;
    REFERENCE_TIME segmentStop = std::numeric_limits<REFERENCE_TIME>::max();
    double segmentRate = 1.0;
};

} // namespace orvelle

#include "filter/mux_input_pin.h"

#include "core/format_blocks.h"
#include "filter/connection_check.h"
#include "filter/mux_filter.h"
#include "filter/mux_input_types.h"
#include "platform/hresult_checks.h"

namespace orvelle {

MuxInputPin::MuxInputPin(MuxFilter& filter, LPCWSTR name) : InputPinCore(filter, name), muxFilter(filter) {}

HRESULT MuxInputPin::OnRun(REFERENCE_TIME)
{
    SetSignalledCompletion(false);
    if (HasEndOfStream()) {
        muxFilter.CheckCompletion();
    }
    return S_OK;
}

HRESULT MuxInputPin::AcceptType(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    const MuxInputKind kind = MuxInputKindOf(*type);
    if (kind == MuxInputKind::None) {
        return E_INVALIDARG;
    }
    // A larger picture would be recorded under a track size of other numbers;
    // refused on a sample too, its stream ends with an error event.
    if (kind == MuxInputKind::Video &&
        !FitsVideoTrack(ReadVideoFormat({type->formattype, type->cbFormat, type->pbFormat}))) {
        return E_INVALIDARG;
    }
    // Asked on a connection that stands (a sample's type change, a query):
    // the track is under way and takes only what goes on in it.
    if (IsConnected()) {
        return KeepsTheStream(ConnectionType(), *type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    RETURN_IF_FAILED(CheckConnectionType(*type));
    // Two inputs of one kind would feed one converter and one track, and
    // interleave two streams into one corrupt track.
    return muxFilter.OtherPinCarries(*this, kind) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
}

HRESULT MuxInputPin::EndOfStream()
{
    ScopedLock guard(receiveLock);
    const HRESULT status = StreamingStatus();
    if (status != S_OK) {
        return status;
    }
    if (!HasEndOfStream()) {
        SetEndOfStream(true);
        muxFilter.NotifyStreamEnded(*this, true);
        // Said before any EC_COMPLETE, which would have the graph take the
        // file for whole.
        muxFilter.ReportLostTrack(*this);
        muxFilter.CheckCompletion();
    }
    return S_OK;
}

HRESULT MuxInputPin::BeginFlush()
{
    // A Receive waiting for the writer holds the receive lock: let it go
    // first, and let none wait from here on.
    flushStarting.store(true);
    muxFilter.ReleaseQueueWaiters();
    ScopedLock guard(receiveLock);
    muxFilter.NotifyFlush();
    const HRESULT result = InputPinCore::BeginFlush();
    flushStarting.store(false);
    return result;
}

HRESULT MuxInputPin::EndFlush()
{
    ScopedLock guard(receiveLock);
    muxFilter.NotifyFlush();
    // The stream goes on, so its end is to come again.
    muxFilter.NotifyStreamEnded(*this, false);
    return InputPinCore::EndFlush();
}

HRESULT MuxInputPin::Receive(IMediaSample* sample)
{
    if (sample == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(receiveLock);
    RETURN_IF_FAILED(InputPinCore::Receive(sample));
    const HRESULT handled = muxFilter.HandleSample(*this, sample);
    // The stream's own headers changed its configuration: as with a type
    // change refused, its track cannot take the rest.
    return handled == VFW_E_INVALIDMEDIATYPE ? StopForRefusedType() : handled;
}

HRESULT MuxInputPin::ReceiveCanBlock()
{
    return S_OK;
}

} // namespace orvelle

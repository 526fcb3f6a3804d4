#include "framework/input_pin_core.h"

#include "framework/filter_core.h"
#include "platform/hresult_checks.h"

namespace orvelle {

InputPinCore::InputPinCore(FilterCore& owner, LPCWSTR pinName)
    : PinCore(owner, pinName, PINDIR_INPUT), ForwardingInterface<IMemInputPin>(this)
{}

HRESULT InputPinCore::InnerQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IMemInputPin)) {
        return HandOutInterface(MemInputPin(), object);
    }
    return PinCore::InnerQueryInterface(iid, object);
}

HRESULT InputPinCore::OnActivate()
{
    // Left set from an earlier run, this mark would make OnRun report completion before the new
    // stream had delivered anything.
    SetEndOfStream(false);
    SetSignalledCompletion(false);
    return PinCore::OnActivate();
}

HRESULT InputPinCore::OnDeactivate()
{
    // Cleared ahead of the allocator check, so the error does not outlive a stop even on a pin
    // without an allocator.
    SetRuntimeError(false);
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    flushing.store(false, std::memory_order_relaxed);
    return allocator->Decommit();
}

HRESULT InputPinCore::OnRun(REFERENCE_TIME)
{
    // Completion is reported once per run: after a pause and a new Run, a stream that had already
    // ended posts EC_COMPLETE again.
    SetSignalledCompletion(false);
    if (HasEndOfStream()) {
        SignalComplete();
    }
    return S_OK;
}

HRESULT InputPinCore::ResetConnection()
{
    if (allocator) {
        // If Decommit fails, the allocator stays in place and the caller gets the error.
        RETURN_IF_FAILED(allocator->Decommit());
        allocator.Reset();
    }
    return S_OK;
}

HRESULT InputPinCore::StreamingStatus()
{
    // The order sets which answer wins: stopped, then flushing, then the runtime error. S_FALSE
    // for a flush is a success code, so callers must compare with S_OK instead of testing FAILED.
    if (Filter().State() == State_Stopped) {
        return VFW_E_WRONG_STATE;
    }
    if (flushing.load(std::memory_order_relaxed)) {
        return S_FALSE;
    }
    return HasRuntimeError() ? VFW_E_RUNTIME_ERROR : S_OK;
}

void InputPinCore::SignalComplete()
{
    if (HasSignalledCompletion()) {
        return;
    }
    // Set before the event goes out, so a call back into the pin during Notify cannot post it
    // twice.
    SetSignalledCompletion(true);
    Filter().PostEvent(EC_COMPLETE, 0, reinterpret_cast<LONG_PTR>(Filter().BaseFilter()));
}

HRESULT InputPinCore::EndOfStream()
{
    const HRESULT status = StreamingStatus();
    if (status != S_OK) {
        return status;
    }
    if (HasEndOfStream()) {
        return S_OK;
    }
    SetEndOfStream(true);
    FILTER_STATE state = State_Stopped;
    // Asked through the interface, so that a derived filter's GetState decides. When paused, only
    // the mark stays, for OnRun to act on.
    Filter().BaseFilter()->GetState(0, &state);
    if (state == State_Running) {
        SignalComplete();
    }
    return S_OK;
}

HRESULT InputPinCore::BeginFlush()
{
    ScopedLock guard(Lock());
    flushing.store(true, std::memory_order_relaxed);
    return S_OK;
}

HRESULT InputPinCore::EndFlush()
{
    ScopedLock guard(Lock());
    // With the end marks and the error gone, the pin takes samples again and accepts another
    // EndOfStream.
    SetEndOfStream(false);
    SetSignalledCompletion(false);
    flushing.store(false, std::memory_order_relaxed);
    SetRuntimeError(false);
    return S_OK;
}

HRESULT InputPinCore::GetAllocator(IMemAllocator** allocatorOut)
{
    if (allocatorOut == nullptr) {
        return E_POINTER;
    }
    *allocatorOut = nullptr;
    ScopedLock guard(Lock());
    if (!allocator) {
        // Created at the first request and then kept, so later calls hand out the same allocator
        // until it is replaced or reset.
        ComPtr<IMemAllocator> created;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                          created.PutVoid()));
        allocator = created;
    }
    *allocatorOut = ComPtr<IMemAllocator>(allocator).Detach();
    return S_OK;
}

HRESULT InputPinCore::NotifyAllocator(IMemAllocator* newAllocator, BOOL readOnly)
{
    if (newAllocator == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(Lock());
    // The new reference is taken before the old one goes, so handing back
    // the allocator we hold is safe.
    allocator = ComPtr<IMemAllocator>(newAllocator);
    readOnlyAllocator = readOnly != FALSE;
    return S_OK;
}

HRESULT InputPinCore::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

HRESULT InputPinCore::ReadSampleProperties(IMediaSample* sample)
{
    // Frees the previous sample's type; the record, whose pMediaType may point at it, is cleared
    // straight after.
    receivedSampleType.reset();
    receivedSample = AM_SAMPLE2_PROPERTIES{};
    ComPtr<IMediaSample2> sample2;
    // On this path receivedSampleType stays empty: the type behind pMediaType belongs to the
    // sample and is not freed here.
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid())) && sample2) {
        // The size of the record on this platform (48 bytes on 32-bit Windows).
        return sample2->GetProperties(sizeof(receivedSample), reinterpret_cast<BYTE*>(&receivedSample));
    }
    // Without IMediaSample2 the same record is put together from the single getters, so later code
    // reads one form.
    receivedSample.cbData = sizeof(receivedSample);
    // These getters answer no with S_FALSE, which SUCCEEDED would take for yes.
    if (sample->IsDiscontinuity() == S_OK) {
        receivedSample.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    }
    if (sample->IsPreroll() == S_OK) {
        receivedSample.dwSampleFlags |= AM_SAMPLE_PREROLL;
    }
    if (sample->IsSyncPoint() == S_OK) {
        receivedSample.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    }
    if (SUCCEEDED(sample->GetTime(&receivedSample.tStart, &receivedSample.tStop))) {
        receivedSample.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    }
    AM_MEDIA_TYPE* changedType = nullptr;
    const HRESULT typeResult = sample->GetMediaType(&changedType);
    // The type is a copy made for us, whatever the answer that came with it.
    receivedSampleType.reset(changedType);
    if (typeResult == S_OK) {
        receivedSample.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        receivedSample.pMediaType = changedType;
    }
    sample->GetPointer(&receivedSample.pbBuffer);
    receivedSample.lActual = sample->GetActualDataLength();
    receivedSample.cbBuffer = sample->GetSize();
    return S_OK;
}

HRESULT InputPinCore::Receive(IMediaSample* sample)
{
    if (sample == nullptr) {
        return E_POINTER;
    }
    const HRESULT status = StreamingStatus();
    if (status != S_OK) {
        return status;
    }
    RETURN_IF_FAILED(ReadSampleProperties(sample));
    if ((receivedSample.dwSampleFlags & AM_SAMPLE_TYPECHANGED) == 0) {
        return S_OK;
    }
    if (AcceptType(receivedSample.pMediaType) == S_OK) {
        return S_OK;
    }
    return StopForRefusedType();
}

HRESULT InputPinCore::StopForRefusedType()
{
    // The stream cannot go on in a type we refuse: stop it until a flush or
    // a stop clears the error. The flag is set first, so EndOfStream (also a
    // derived pin's) stops at its status check.
    SetRuntimeError(true);
    PinInterface()->EndOfStream();
    Filter().PostEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT InputPinCore::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (samples == nullptr || processed == nullptr) {
        return E_POINTER;
    }
    *processed = 0;
    HRESULT result = S_OK;
    for (LONG index = 0; index < count; ++index) {
        // Through the interface, so that a derived pin's Receive runs.
        result = MemInputPin()->Receive(samples[index]);
        // S_FALSE stops the batch too. If the second of three samples gets it, processed is 1 and
        // the caller sees S_FALSE; a count of 0 gives S_OK.
        if (result != S_OK) {
            break;
        }
        ++*processed;
    }
    return result;
}

// Answers S_FALSE only when at least one output is connected and every connected peer says that it
// cannot block. Two outputs answering S_FALSE and S_OK give S_OK, and so does a filter with no
// connected output.
HRESULT InputPinCore::ReceiveCanBlock()
{
    LONG connectedOutputs = 0;
    for (LONG index = 0; index < Filter().CountPins(); ++index) {
        PinCore* pin = Filter().PinAt(index);
        if (pin == nullptr) {
            continue;
        }
        PIN_DIRECTION pinDirection = PINDIR_INPUT;
        RETURN_IF_FAILED(pin->PinInterface()->QueryDirection(&pinDirection));
        if (pinDirection != PINDIR_OUTPUT) {
            continue;
        }
        ComPtr<IPin> peer;
        if (FAILED(pin->PinInterface()->ConnectedTo(peer.Put())) || !peer) {
            continue;
        }
        ++connectedOutputs;
        ComPtr<IMemInputPin> peerInput;
        // A peer that cannot be asked is taken as one that may block.
        if (FAILED(peer->QueryInterface(IID_IMemInputPin, peerInput.PutVoid())) || !peerInput) {
            return S_OK;
        }
        if (peerInput->ReceiveCanBlock() != S_FALSE) {
            return S_OK;
        }
    }
    return connectedOutputs > 0 ? S_FALSE : S_OK;
}

} // namespace orvelle

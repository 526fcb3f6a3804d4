// The generic input pin: IMemInputPin over PinCore, with the checks every
// received sample passes, flushing, the streaming gate, the runtime-error
// state, and end-of-stream and completion flags that deliver EC_COMPLETE at
// most once per run.
#pragma once

#include "framework/media_type_record.h"
#include "framework/pin_core.h"
#include "platform/dshow_allocator.h"

#include <atomic>

namespace orvelle {

// GetAllocator, NotifyAllocator, BeginFlush and EndFlush take the filter lock;
// OnActivate, OnDeactivate and OnRun come with it held. Receive,
// ReceiveMultiple, ReceiveCanBlock, EndOfStream and StreamingStatus run on the
// upstream streaming thread without it and read the flags that the application
// thread changes under it. Calls of Receive on one pin must not overlap: the
// received-sample properties are one record per pin.
class InputPinCore : public PinCore, public ForwardingInterface<IMemInputPin> {
public:
    HRESULT InnerQueryInterface(REFIID iid, void** object) override;

    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnRun(REFERENCE_TIME start) override;
    HRESULT ResetConnection() override;
    // VFW_E_WRONG_STATE while the filter is stopped, S_FALSE while flushing,
    // VFW_E_RUNTIME_ERROR after a runtime error, in that order.
    HRESULT StreamingStatus() override;

    IMemInputPin* MemInputPin() { return this; }

    // The flags, for derived pins and their filter: written under the filter
    // lock or on the streaming thread, readable from any thread.
    bool HasEndOfStream() const { return endOfStream.load(std::memory_order_relaxed); }
    void SetEndOfStream(bool value) { endOfStream.store(value, std::memory_order_relaxed); }
    bool HasSignalledCompletion() const { return completion.load(std::memory_order_relaxed); }
    void SetSignalledCompletion(bool value) { completion.store(value, std::memory_order_relaxed); }
    // Between BeginFlush and EndFlush (or OnDeactivate).
    bool IsFlushing() const { return flushing.load(std::memory_order_relaxed); }

    // What Receive read from the last sample. Its pMediaType belongs to the
    // sample when the sample has IMediaSample2; otherwise the pin keeps it
    // until the next sample arrives.
    const AM_SAMPLE2_PROPERTIES& ReceivedSample() const { return receivedSample; }

    // IPin
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocatorOut) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* newAllocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // The checks every sample passes; S_OK means it may be processed. A
    // derived pin runs them first and processes the sample only after them.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

protected:
    InputPinCore(FilterCore& owner, LPCWSTR pinName);
    ~InputPinCore() override = default;

    // Posts EC_COMPLETE unless this pin already did in the current run.
    void SignalComplete();
    // Stops the stream as for a type change refused: the runtime error set
    // (every later sample refused until a flush or a stop), EC_ERRORABORT
    // with VFW_E_TYPE_NOT_ACCEPTED posted; returns VFW_E_INVALIDMEDIATYPE,
    // the answer for the sample.
    HRESULT StopForRefusedType();

private:
    HRESULT ReadSampleProperties(IMediaSample* sample);

    ComPtr<IMemAllocator> allocator;
    bool readOnlyAllocator = false;
    std::atomic<bool> flushing{false};
    AM_SAMPLE2_PROPERTIES receivedSample{};
    // The type a sample without IMediaSample2 handed us; ours to free.
    AllocatedMediaTypePtr receivedSampleType;
    std::atomic<bool> endOfStream{false};
    std::atomic<bool> completion{false};
};

} // namespace orvelle

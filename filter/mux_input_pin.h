// The muxer's input pin: takes an H.264 or a raw AAC stream and hands every
// sample and the end of the stream to its filter.
#pragma once

#include "framework/input_pin_core.h"
#include "platform/sync.h"

#include <atomic>

namespace orvelle {

class MuxFilter;

// Accepts the video and audio stream types of the core's table whose format
// blocks can make a correct track (no picture size beyond what a track
// holds), but not the kind that the filter's other pin is connected with;
// once connected, only type changes that keep the stream as its converter
// reads it. Receive,
// EndOfStream, BeginFlush and EndFlush run under the pin's receive lock, so
// one of them at a time reaches the filter; the receive lock comes before the
// filter lock and is never taken while the filter lock is held. OnRun comes
// from the filter's Run with the filter lock held.
//
// Created and deleted by its filter only; references count on the filter.
class MuxInputPin final : public InputPinCore {
public:
    MuxInputPin(MuxFilter& filter, LPCWSTR name);
    ~MuxInputPin() override = default;

    // Completion is due again in the new run if this pin's stream has ended.
    HRESULT OnRun(REFERENCE_TIME start) override;
    // S_OK for a type of the table that can make a track, E_INVALIDARG for
    // anything else and for pictures wider or taller than 65535,
    // VFW_E_TYPE_NOT_ACCEPTED for the kind the other pin is connected with
    // and, while connected, for a type that changes the stream (see
    // KeepsTheStream).
    HRESULT AcceptType(const AM_MEDIA_TYPE* type) override;

    // IPin
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    // IMemInputPin. A sample that arrives while the pin is flushing still
    // reaches the filter: a flush discards nothing already taken. A sample
    // whose headers change the stream's configuration stops the stream as a
    // refused type change does.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    // S_OK: Receive waits for the receive lock, the filter lock, and for the
    // writer when the queue is past its cap.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    // From the start of BeginFlush to EndFlush: a Receive then takes its
    // sample without waiting for the writer, so that the flush, which waits
    // for the receive lock, does not wait for the disk.
    bool InFlush() const { return flushStarting.load() || IsFlushing(); }

private:
    CriticalSection receiveLock;
    MuxFilter& muxFilter;
    // Set while BeginFlush waits for the receive lock, before the flushing
    // flag that it then sets.
    std::atomic<bool> flushStarting{false};
};

} // namespace orvelle

// An output pin of mp4mux's source filter: it offers one stream's media type,
// takes its samples from the connected input pin's allocator, and delivers
// the stream from a streaming thread of its own while the filter is active.
#pragma once

#include "framework/pin_core.h"
#include "platform/threads.h"
#include "tools/mp4mux/elementary_stream.h"
#include "tools/mp4mux/interleave_gate.h"
#include "tools/mp4mux/sample_delivery.h"

#include <atomic>

namespace orvelle {

// Connection and activation run on the application thread under the filter
// lock (PinCore's rules); the streaming thread runs from OnActivate to
// OnDeactivate and touches only the stream, the allocator, the peer's
// IMemInputPin and EndOfStream, the gate's lane, and the filter's PostEvent.
// A delivery that ends other than by completing or being stopped posts
// EC_STREAM_ERROR_STOPPED, so that the application stops waiting.
//
// Not final only so that a host may answer more interfaces on it (a test's
// graph, whose source pins seek).
class StreamOutputPin : public PinCore {
public:
    // `stream` and `gate` outlive the pin; `lane` is the pin's in the gate.
    StreamOutputPin(FilterCore& filter, LPCWSTR name, ElementaryStream& stream, InterleaveGate& gate, int lane);
    ~StreamOutputPin() override;

    // The only type the pin connects with is its stream's (major type,
    // subtype and format type compared).
    HRESULT AcceptType(const AM_MEDIA_TYPE* type) override;
    HRESULT PreferredTypeAt(LONG position, AM_MEDIA_TYPE* type) override;
    // Takes the peer's allocator and sizes its buffers for the stream.
    HRESULT FinishConnection(IPin* peer) override;
    HRESULT ResetConnection() override;
    // Commits the allocator and starts the streaming thread; the filter has
    // started the pin's lane in the gate.
    HRESULT OnActivate() override;
    // Stops the streaming thread (ending a read that waits for data, and a
    // wait for the gate or a buffer; then waiting for it) and decommits.
    HRESULT OnDeactivate() override;
    HRESULT OnRun(REFERENCE_TIME) override { return S_OK; }
    HRESULT StreamingStatus() override;

    // An output pin receives no stream control.
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

    ElementaryStream& Stream() const { return stream; }
    // How the last delivery ended; meaningful once the pin is inactive again.
    DeliveryOutcome Outcome() const { return outcome; }
    const DeliveryProgress& Progress() const { return progress; }

private:
    static DWORD WINAPI StreamProc(LPVOID pin);
    void RunDelivery();
    void StopStreaming();

    // Tells the gate while the stream's input waits for data.
    class LaneWatch final : public DataWaitObserver {
    public:
        LaneWatch(InterleaveGate& gate, int lane) : gate(gate), lane(lane) {}
        void WaitingForData(bool waiting) override { gate.Starving(lane, waiting); }

    private:
        InterleaveGate& gate;
        const int lane;
    };

    ElementaryStream& stream;
    InterleaveGate& gate;
    const int lane;
    LaneWatch laneWatch;
    ComPtr<IMemInputPin> input;
    ComPtr<IMemAllocator> allocator;
    UniqueHandle thread;
    std::atomic<bool> stopRequested{false};
    DeliveryProgress progress;
    DeliveryOutcome outcome; // written by the streaming thread, read after it ended
};

} // namespace orvelle

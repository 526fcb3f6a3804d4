// A sink filter for the source side's tests: input pins that keep what they
// receive and can be told to refuse, standing in for the muxer.
#pragma once

#include "framework/filter_core.h"
#include "framework/input_pin_core.h"
#include "platform/threads.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvelle::test {

struct KeptSample {
    std::vector<uint8_t> bytes;
    LONG bufferSize = 0;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool sync = false;
    bool discontinuity = false;
    std::size_t arrival = 0; // among the samples of every pin of the sink
};

// Receive and EndOfStream come from one streaming thread; the test reads what
// was kept once the graph has stopped, or through ReceivedCount meanwhile.
class RecordingPin final : public InputPinCore {
public:
    RecordingPin(FilterCore& filter, LPCWSTR name);

    // Video and audio, H.264 and raw AAC only.
    HRESULT AcceptType(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    // Once every connected pin has ended its stream, posts EC_COMPLETE,
    // paused or running, as the muxer does.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    // Run looks again at the completion of all pins, not of this one alone.
    HRESULT OnRun(REFERENCE_TIME start) override;

    std::size_t ReceivedCount() const { return receivedCount.load(); }
    // Set when the given number of samples has come.
    HANDLE ReachedEvent() const { return reached.Get(); }

    std::vector<KeptSample> samples;
    int endOfStreams = 0;
    // Samples after the first `refuseAfter` get `refusal` and are not kept.
    std::size_t refuseAfter = SIZE_MAX;
    HRESULT refusal = S_OK;
    std::size_t reachAt = 1;

private:
    std::atomic<std::size_t> receivedCount{0};
    UniqueHandle reached;
};

struct RecordingSinkLock {
    CriticalSection filterLock;
};

class RecordingSink final : private RecordingSinkLock, public FilterCore {
public:
    // A new sink with a reference count of 0.
    explicit RecordingSink(int pinCount);

    LONG CountPins() override { return static_cast<LONG>(pins.size()); }
    PinCore* PinAt(LONG index) override;
    const FilterSetupRecord* SetupRecord() override { return nullptr; }

    RecordingPin& Pin(int index) { return *pins[static_cast<std::size_t>(index)]; }
    // The place of the next sample to arrive, at any pin.
    std::size_t NextArrival() { return arrivals.fetch_add(1); }
    // Under the filter lock: EC_COMPLETE when every connected pin has ended.
    void CheckCompletion();

private:
    std::vector<std::unique_ptr<RecordingPin>> pins;
    std::atomic<std::size_t> arrivals{0};
};

} // namespace orvelle::test

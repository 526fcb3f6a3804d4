// mp4mux's source filter: one output pin per input stream, each delivering
// its stream from a streaming thread while the filter is paused or running,
// the streams kept in step by time (interleave_gate.h), in the order given:
// the first stream's first unit goes out before any other.
#pragma once

#include "framework/filter_core.h"
#include "tools/mp4mux/stream_output_pin.h"

#include <functional>
#include <memory>
#include <span>

namespace orvelle {

inline constexpr CLSID SourceFilterClassId = {
    0x5C0E7A93, 0x1B6D, 0x4E28, {0xA4, 0x57, 0x3F, 0x9B, 0x62, 0xD1, 0x0C, 0x8E}};

struct SourceStream {
    LPCWSTR pinName;
    ElementaryStream* stream; // outlives the filter
};

// Makes the output pin of one stream (null without memory), the stream's
// `lane` in `gate`: by default a StreamOutputPin; a host whose graph needs
// more of the pins gives one of its own.
using StreamPinMaker =
    std::function<StreamOutputPin*(FilterCore& filter, const SourceStream& source, InterleaveGate& gate, int lane)>;
StreamOutputPin* MakeStreamOutputPin(FilterCore& filter, const SourceStream& source, InterleaveGate& gate, int lane);

// The filter lock exists before FilterCore is built with it, and goes after;
// so does the gate that keeps the pins' streams in step.
struct SourceFilterShared {
    explicit SourceFilterShared(int streams) : gate(streams) {}
    CriticalSection filterLock;
    InterleaveGate gate;
};

// Thread rules: FilterCore's, on the application thread; the pins' streaming
// threads post events through PostEvent only.
class SourceFilter final : private SourceFilterShared, public FilterCore {
public:
    static constexpr LONG MaximumPins = 2;

    // A new filter with a reference count of 0 and one pin per stream (at
    // most MaximumPins); null with *result set to E_OUTOFMEMORY or
    // E_INVALIDARG (too many streams) when it could not be made.
    static SourceFilter* Create(std::span<const SourceStream> streams, HRESULT* result,
                                const StreamPinMaker& makePin = MakeStreamOutputPin);

    // The pins (members) go first, stopping their threads, then FilterCore.
    ~SourceFilter() override = default;

    LONG CountPins() override { return pinCount; }
    PinCore* PinAt(LONG index) override;
    const FilterSetupRecord* SetupRecord() override { return nullptr; }

    // From the stopped state, enters every connected pin's stream in the gate
    // before any pin starts delivering, so that the first stream to run
    // already waits for the others' first units.
    HRESULT STDMETHODCALLTYPE Pause() override;

    StreamOutputPin& Pin(LONG index) { return *pins[index]; }

private:
    explicit SourceFilter(int streams);

    LONG pinCount = 0;
    std::unique_ptr<StreamOutputPin> pins[MaximumPins];
};

} // namespace orvelle

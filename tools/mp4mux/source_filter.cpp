#include "tools/mp4mux/source_filter.h"

#include <new>

namespace orvelle {

SourceFilter::SourceFilter(int streams)
    : SourceFilterShared(streams), FilterCore(nullptr, filterLock.Native(), SourceFilterClassId)
{}

StreamOutputPin* MakeStreamOutputPin(FilterCore& filter, const SourceStream& source, InterleaveGate& gate, int lane)
{
    return new (std::nothrow) StreamOutputPin(filter, source.pinName, *source.stream, gate, lane);
}

SourceFilter* SourceFilter::Create(std::span<const SourceStream> streams, HRESULT* result,
                                   const StreamPinMaker& makePin)
{
    if (streams.size() > static_cast<std::size_t>(MaximumPins)) {
        *result = E_INVALIDARG;
        return nullptr;
    }
    std::unique_ptr<SourceFilter> filter(new (std::nothrow) SourceFilter(static_cast<int>(streams.size())));
    if (!filter) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    for (const SourceStream& source : streams) {
        auto& pin = filter->pins[filter->pinCount];
        pin.reset(makePin(*filter, source, filter->gate, filter->pinCount));
        if (!pin) {
            *result = E_OUTOFMEMORY;
            return nullptr;
        }
        ++filter->pinCount;
    }
    *result = S_OK;
    return filter.release();
}

HRESULT SourceFilter::Pause()
{
    ScopedLock guard(Lock());
    if (State() != State_Stopped) {
        return FilterCore::Pause();
    }
    // A lane entered only as its own pin activates was unknown to a pin that
    // had activated before it: that stream ran on past its lead before the
    // other had read its first unit.
    for (LONG index = 0; index < pinCount; ++index) {
        if (pins[index]->IsConnected()) {
            gate.Start(static_cast<int>(index));
        }
    }
    const HRESULT result = FilterCore::Pause();
    if (FAILED(result)) {
        // The pins that did not start must not hold up those that did.
        for (LONG index = 0; index < pinCount; ++index) {
            if (FAILED(pins[index]->StreamingStatus())) {
                gate.Ended(static_cast<int>(index));
            }
        }
    }
    return result;
}

PinCore* SourceFilter::PinAt(LONG index)
{
    return index >= 0 && index < pinCount ? pins[index].get() : nullptr;
}

} // namespace orvelle

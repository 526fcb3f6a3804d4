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

PinCore* SourceFilter::PinAt(LONG index)
{
    return index >= 0 && index < pinCount ? pins[index].get() : nullptr;
}

} // namespace orvelle

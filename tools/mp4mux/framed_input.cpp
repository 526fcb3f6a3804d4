/*
 * Delivers the units of a framed stream with start and stop times computed from their place in
 * presentation order. ReadFirstUnit reads one unit ahead while the stream is opened, and NextUnit
 * hands that one out before it asks the derived class's ReadUnit for more.
 */
#include "tools/mp4mux/framed_input.h"

#include <utility>

namespace orvelle {

FramedInput::FramedInput(ByteSource& input, std::string streamName, uint64_t total, REFERENCE_TIME start)
    : source(input), name(std::move(streamName)), totalBytes(total), startTime(start)
{}

HRESULT FramedInput::ReadFirstUnit(const char* unitName)
{
    ReaderUnit unit;
    const ReadStatus status = ReadUnit(unit);
    if (status == ReadStatus::Failed) {
        return ReaderOutOfMemory() ? E_OUTOFMEMORY : E_FAIL;
    }
    if (status == ReadStatus::End) {
        // Setting this text also makes each later NextUnit fail, instead of reading again after
        // the end.
        openError = name + ": the stream holds no " + unitName;
        return E_FAIL;
    }
    firstUnit = unit;
    return S_OK;
}

ReadStatus FramedInput::NextUnit(StreamUnit& unit)
{
    ReaderUnit read;
    if (firstUnit) {
        // The exchange empties firstUnit, so it is handed out once.
        read = *std::exchange(firstUnit, std::nullopt);
    } else if (!openError.empty()) {
        return ReadStatus::Failed;
    } else if (const ReadStatus status = ReadUnit(read); status != ReadStatus::Ready) {
        return status;
    }
    unit.bytes = read.bytes;
    unit.start = startTime + FrameStartTime(rate, read.place);
    // Computed from the next place rather than by adding a duration, so it equals that unit's
    // start exactly.
    unit.stop = startTime + FrameStartTime(rate, read.place + 1);
    unit.sync = read.sync;
    ++unitCount;
    return ReadStatus::Ready;
}

const std::string& FramedInput::Error() const
{
    return openError.empty() ? ReaderError() : openError;
}

bool FramedInput::OutOfMemory() const
{
    // An open error means the stream ended without a unit, which is not a lack of memory.
    return openError.empty() && ReaderOutOfMemory();
}

} // namespace orvelle

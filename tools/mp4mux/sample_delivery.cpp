/*
 * Carries one stream's units downstream on the calling thread. Each round reads a unit, waits for
 * the lane's turn at the gate, fits the allocator's buffers to the unit, fills a sample and hands
 * it to Receive. A failure seen while a stop is requested is mostly reported as Stopped, since
 * stopping itself makes reads and allocator calls fail.
 */
#include "tools/mp4mux/sample_delivery.h"

#include "platform/hresult_checks.h"

#include <cstring>
#include <limits>

namespace orvelle {
namespace {

DeliveryOutcome Refused(HRESULT result)
{
    return {DeliveryEnd::Refused, result};
}

// Makes the allocator's buffers hold at least `bytes`.
HRESULT FitBuffers(IMemAllocator& allocator, std::size_t bytes)
{
    ALLOCATOR_PROPERTIES current{};
    RETURN_IF_FAILED(allocator.GetProperties(&current));
    if (bytes <= static_cast<std::size_t>(current.cbBuffer)) {
        return S_OK;
    }
    // cbBuffer is a LONG, so a larger size cannot be asked for.
    if (bytes > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) {
        return E_OUTOFMEMORY;
    }
    // An allocator refuses new properties while it is committed. For a unit of 70000 bytes and
    // buffers of 65536, this decommits, asks for 70000 with the other properties unchanged, and
    // commits again.
    RETURN_IF_FAILED(allocator.Decommit());
    ALLOCATOR_PROPERTIES wanted = current;
    wanted.cbBuffer = static_cast<LONG>(bytes);
    ALLOCATOR_PROPERTIES actual{};
    RETURN_IF_FAILED(allocator.SetProperties(&wanted, &actual));
    // SetProperties may succeed with other values than those asked for, so the actual size
    // decides.
    if (static_cast<std::size_t>(actual.cbBuffer) < bytes) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    return allocator.Commit();
}

HRESULT FillSample(IMediaSample& sample, const StreamUnit& unit, bool first)
{
    BYTE* buffer = nullptr;
    RETURN_IF_FAILED(sample.GetPointer(&buffer));
    // The cast cannot overflow: FitBuffers has already failed for sizes beyond a LONG.
    const auto length = static_cast<LONG>(unit.bytes.size());
    if (sample.GetSize() < length) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, unit.bytes.data(), unit.bytes.size());
    REFERENCE_TIME start = unit.start;
    REFERENCE_TIME stop = unit.stop;
    RETURN_IF_FAILED(sample.SetActualDataLength(length));
    RETURN_IF_FAILED(sample.SetTime(&start, &stop));
    RETURN_IF_FAILED(sample.SetSyncPoint(unit.sync ? TRUE : FALSE));
    // Only the delivery's first sample is marked as a discontinuity.
    return sample.SetDiscontinuity(first ? TRUE : FALSE);
}

} // namespace

DeliveryOutcome DeliverStream(ElementaryStream& stream, const DeliveryTarget& target,
                              const std::atomic<bool>& stopRequested, DeliveryProgress& progress)
{
    // However the delivery ends, the other streams no longer wait for it.
    struct LaneEnd {
        const DeliveryTarget& target;
        ~LaneEnd() { target.gate.Ended(target.lane); }
    } laneEnd{target};
    const DeliveryOutcome stopped{DeliveryEnd::Stopped, S_OK};
    for (bool first = true;; first = false) {
        if (stopRequested.load()) {
            return stopped;
        }
        StreamUnit unit;
        const ReadStatus status = stream.NextUnit(unit);
        // Stored before the status is looked at, so the bytes of a failed or last read count too.
        progress.bytesRead.store(stream.BytesRead());
        // A stop cancels the reads: what the read says then is not the stream's end.
        if (stopRequested.load()) {
            return stopped;
        }
        if (status == ReadStatus::Failed) {
            return {DeliveryEnd::InputFailed, S_OK};
        }
        if (status == ReadStatus::End) {
            const HRESULT ended = target.peer.EndOfStream();
            return FAILED(ended) ? Refused(ended) : DeliveryOutcome{};
        }
        if (!target.gate.AwaitTurn(target.lane, unit.start, stopRequested)) {
            return stopped;
        }
        HRESULT result = FitBuffers(target.allocator, unit.bytes.size());
        if (FAILED(result)) {
            return stopRequested.load() ? stopped : Refused(result);
        }
        ComPtr<IMediaSample> sample;
        result = target.allocator.GetBuffer(sample.Put(), nullptr, nullptr, 0);
        if (FAILED(result)) {
            // A Decommit from the stopping application ends a wait for a buffer.
            return stopRequested.load() ? stopped : Refused(result);
        }
        result = FillSample(*sample.Get(), unit, first);
        if (FAILED(result)) {
            return Refused(result);
        }
        result = target.input.Receive(sample.Get());
        // Our reference goes before the next round, where FitBuffers may decommit and GetBuffer
        // may need this very buffer.
        sample.Reset();
        // S_FALSE is a success code by which Receive declines further samples, so FAILED would
        // miss it.
        if (result != S_OK) {
            return stopRequested.load() ? stopped : Refused(result);
        }
        // Reached only for a unit that downstream accepted.
        target.gate.Delivered(target.lane);
        progress.unitsDelivered.fetch_add(1);
    }
}

} // namespace orvelle

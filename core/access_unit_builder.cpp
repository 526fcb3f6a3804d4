#include "core/access_unit_builder.h"

#include "core/h264/annexb_scanner.h"
#include "core/h264/nal_unit_type.h"
#include "core/sample_duration.h"

namespace orvelle {

void AccessUnitBuilder::SetSampleTimes(HRESULT timeResult, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    const bool stopValid = timeResult != VFW_S_NO_STOP_TIME && stop > start;
    currentStop = stopValid ? stop : 0;
}

bool AccessUnitBuilder::TakeVideo(const BYTE* bytes, LONG length)
{
    if (bytes == nullptr) {
        return false;
    }
    const std::span<const BYTE> sample(bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (currentStop == 0) {
        // Kept for the access unit of the next sample that has a stop time.
        if (!pendingBytes.Append(sample)) {
            pendingBytes.Clear();
            producer.PushLost(EntryKind::Video);
        }
        return true;
    }
    if (pendingBytes.IsEmpty()) {
        // The common case, one access unit per sample: scanned where it lies.
        Convert(sample);
    } else if (pendingBytes.Append(sample)) {
        Convert(pendingBytes.View());
    } else {
        producer.PushLost(EntryKind::Video);
    }
    pendingBytes.Clear();
    return true;
}

void AccessUnitBuilder::Reset()
{
    videoConfigCaptured = false;
    currentStop = 0;
    previousStop = 0;
    pendingBytes.Clear();
    unitNals.Clear();
    latestSps.Clear();
}

void AccessUnitBuilder::Convert(std::span<const BYTE> stream)
{
    unitNals.Clear();
    unitIsSync = false;
    unitLost = false;
    AnnexBScanner scanner(stream);
    std::span<const BYTE> unit;
    while (scanner.Next(unit)) {
        HandleUnit(unit);
    }
    PushAccessUnit();
}

void AccessUnitBuilder::HandleUnit(std::span<const BYTE> unit)
{
    const NalUnitType type = NalUnitTypeOf(unit[0]);
    switch (type) {
    case NalUnitType::SequenceParameterSet:
        if (!videoConfigCaptured && !latestSps.Assign(unit)) {
            producer.PushLost(EntryKind::Video);
        }
        return;
    case NalUnitType::PictureParameterSet:
        if (!videoConfigCaptured) {
            videoConfigCaptured = producer.Push({.kind = EntryKind::Video, .spsLength = latestSps.Size(), .sync = true},
                                                latestSps.View(), unit);
        }
        return;
    default:
        if (!videoConfigCaptured) {
            return;
        }
        if (type == NalUnitType::IdrSlice) {
            unitIsSync = true;
        }
        if (!unitNals.Append(unit)) {
            unitLost = true;
        }
        return;
    }
}

void AccessUnitBuilder::PushAccessUnit()
{
    if (!videoConfigCaptured || (unitNals.IsEmpty() && !unitLost)) {
        return;
    }
    const std::uint32_t duration = DurationTicks(previousStop, currentStop);
    previousStop = currentStop;
    if (unitLost) {
        producer.PushLost(EntryKind::Video);
        return;
    }
    producer.PushFilled({.kind = EntryKind::Video, .duration = duration, .sync = unitIsSync},
                        unitNals.LengthPrefixedSize(), [this](BYTE* block) { unitNals.WriteLengthPrefixed(block); });
    // The spans point into the sample, which goes when this conversion ends.
    unitNals.Clear();
}

} // namespace orvelle

#include "core/access_unit_builder.h"

#include "core/h264/annexb_scanner.h"
#include "core/h264/nal_unit_type.h"
#include "core/length_prefixed_scanner.h"
#include "core/sample_duration.h"
#include "core/sequence_header.h"

namespace orvelle {

namespace {

// Slices and data partitions: what a picture is coded in.
bool IsPictureData(NalUnitType type)
{
    return type >= NalUnitType::NonIdrSlice && type <= NalUnitType::IdrSlice;
}

} // namespace

void AccessUnitBuilder::SetSampleTimes(HRESULT timeResult, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    const bool stopValid = timeResult != VFW_S_NO_STOP_TIME && stop > start;
    currentStart = start;
    currentStop = stopValid ? stop : 0;
}

bool AccessUnitBuilder::TakeVideo(const BYTE* bytes, LONG length, const VideoStreamFormat& format)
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
        if (!Convert(sample, format) && !pendingBytes.Append(sample)) {
            producer.PushLost(EntryKind::Video);
        }
        return true;
    }
    if (!pendingBytes.Append(sample)) {
        producer.PushLost(EntryKind::Video);
    } else if (!Convert(pendingBytes.View(), format)) {
        return true;
    }
    pendingBytes.Clear();
    return true;
}

void AccessUnitBuilder::Reset()
{
    videoConfigCaptured = false;
    sequenceHeaderTaken = false;
    currentStart = 0;
    currentStop = 0;
    pendingBytes.Clear();
    unitNals.Clear();
    latestSps.Clear();
    inBandSets.Reset();
}

bool AccessUnitBuilder::Convert(std::span<const BYTE> stream, const VideoStreamFormat& format)
{
    unitNals.Clear();
    unitIsSync = false;
    unitLost = false;
    unitHasPicture = false;
    unitHasInBandSets = false;
    unitHasEarlyUnits = false;
    inBandSets.BeginUnit();
    if (!sequenceHeaderTaken) {
        sequenceHeaderTaken = true;
        HandleUnits(SequenceHeaderUnits(format.sequenceHeader));
    }
    switch (format.packing.framing) {
    case NalFraming::AnnexB:
        HandleUnits(AnnexBScanner(stream));
        break;
    case NalFraming::LengthPrefixed:
        HandleUnits(LengthPrefixedScanner(stream, format.packing.lengthSize));
        break;
    }
    if ((unitHasInBandSets || (unitHasEarlyUnits && videoConfigCaptured)) && !unitHasPicture) {
        // Parameter sets, and what came with the configuration, are no
        // sample of their own: they lead the next picture's access unit.
        unitNals.Clear();
        return false;
    }
    inBandSets.CommitUnit();
    PushAccessUnit();
    return true;
}

template <typename Scanner>
void AccessUnitBuilder::HandleUnits(Scanner scanner)
{
    std::span<const BYTE> unit;
    while (scanner.Next(unit)) {
        HandleUnit(unit);
    }
}

void AccessUnitBuilder::HandleUnit(std::span<const BYTE> unit)
{
    const NalUnitType type = NalUnitTypeOf(unit[0]);
    switch (type) {
    case NalUnitType::SequenceParameterSet:
        if (videoConfigCaptured) {
            KeepInBandIfChanged(unit);
        } else if (!latestSps.Assign(unit)) {
            producer.PushLost(EntryKind::Video);
        }
        return;
    case NalUnitType::PictureParameterSet:
        if (videoConfigCaptured) {
            KeepInBandIfChanged(unit);
            return;
        }
        videoConfigCaptured = producer.Push({.kind = EntryKind::Video, .spsLength = latestSps.Size(), .sync = true},
                                            latestSps.View(), unit);
        if (videoConfigCaptured) {
            inBandSets.Configure(latestSps.View(), unit);
        }
        return;
    default:
        if (!videoConfigCaptured) {
            KeepBeforeConfiguration(type, unit);
            return;
        }
        unitIsSync = unitIsSync || type == NalUnitType::IdrSlice;
        unitHasPicture = unitHasPicture || HasSliceHeader(type);
        AppendUnit(unit);
        return;
    }
}

// The NAL units of the sample that gives the configuration are its first
// access unit's, those before its last parameter set too (an SEI before the
// SPS); a picture before the configuration cannot be decoded, so it goes
// with the units that came for it.
void AccessUnitBuilder::KeepBeforeConfiguration(NalUnitType type, std::span<const BYTE> unit)
{
    if (IsPictureData(type)) {
        unitNals.Clear();
        unitHasEarlyUnits = false;
        return;
    }
    unitHasEarlyUnits = true;
    AppendUnit(unit);
}

void AccessUnitBuilder::KeepInBandIfChanged(std::span<const BYTE> unit)
{
    if (inBandSets.KeepInBand(unit)) {
        unitHasInBandSets = true;
        AppendUnit(unit);
    }
}

void AccessUnitBuilder::AppendUnit(std::span<const BYTE> unit)
{
    if (!unitNals.Append(unit)) {
        unitLost = true;
    }
}

void AccessUnitBuilder::PushAccessUnit()
{
    if (!videoConfigCaptured || (unitNals.IsEmpty() && !unitLost)) {
        return;
    }
    if (unitLost) {
        producer.PushLost(EntryKind::Video);
        return;
    }
    producer.PushFilled({.kind = EntryKind::Video,
                         .start = currentStart,
                         .duration = DurationTicks(currentStart, currentStop),
                         .sync = unitIsSync},
                        unitNals.LengthPrefixedSize(), [this](BYTE* block) { unitNals.WriteLengthPrefixed(block); });
    // The spans point into the sample, which goes when this conversion ends.
    unitNals.Clear();
}

} // namespace orvelle

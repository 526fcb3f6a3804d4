/*
 * Gathers the NAL units of incoming video samples into access units and queues them, behind one
 * configuration entry made of the parameter sets. SetSampleTimes has to precede TakeVideo, which
 * either converts the sample where it lies or keeps its bytes for a later one. Convert scans the
 * bytes and sends each unit through the codec's rules; until the configuration is captured, units
 * take a different route than after it. The unit flags collect what one scan found and decide at
 * its end whether the result is queued, dropped or held back.
 */
#include "core/access_unit_builder.h"

#include "core/length_prefixed_scanner.h"
#include "core/nal/annexb_scanner.h"
#include "core/sample_duration.h"
#include "core/sequence_header.h"

namespace orvelle {

void AccessUnitBuilder::SetSampleTimes(HRESULT timeResult, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    // A stop time that is not after the start counts as missing, and currentStop then holds 0,
    // which TakeVideo reads as having none.
    const bool stopValid = timeResult != VFW_S_NO_STOP_TIME && stop > start;
    currentStart = start;
    currentStop = stopValid ? stop : 0;
}

void AccessUnitBuilder::SetCodec(VideoCodec codec)
{
    // The cast gives both branches one type; pointers to two different rule classes have no common
    // one by themselves.
    rules = codec == VideoCodec::H265 ? static_cast<NalRules*>(&h265Rules) : &h264Rules;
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
    // The kept bytes and this sample are scanned as one stream, so a unit that began in an earlier
    // sample is found whole.
    if (!pendingBytes.Append(sample)) {
        producer.PushLost(EntryKind::Video);
    } else if (!Convert(pendingBytes.View(), format)) {
        // Held back once more: the bytes stay pending and are scanned again from their start with
        // the next sample.
        return true;
    }
    pendingBytes.Clear();
    return true;
}

void AccessUnitBuilder::Reset()
{
    // The codec's choice of rules is not touched, so it carries over to the next file.
    videoConfigCaptured = false;
    sequenceHeaderTaken = false;
    currentStart = 0;
    currentStop = 0;
    pendingBytes.Clear();
    unitNals.Clear();
    for (ByteBuffer& set : latestSets) {
        set.Clear();
    }
    inBandSets.Reset();
    h264Rules.Reset();
    h265Rules.Reset();
    undecodablePictures = 0;
}

bool AccessUnitBuilder::Convert(std::span<const BYTE> stream, const VideoStreamFormat& format)
{
    // Bytes that were held back come through here a second time, so nothing of the earlier scan
    // may remain.
    unitNals.Clear();
    unitIsSync = false;
    unitLost = false;
    unitHasPicture = false;
    unitHasInBandSets = false;
    unitHasUndecodablePicture = false;
    unitHasEarlyUnits = false;
    inBandSets.BeginUnit();
    if (!sequenceHeaderTaken) {
        // Set before the units are handled, so the format's header is read once per file whatever
        // it holds. Its units go first, which lets them give the configuration before the stream's
        // own units arrive.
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
    // False tells TakeVideo to keep the bytes. Returning ahead of CommitUnit leaves the in-band
    // sets uncommitted, as the same sets will be met again in the next scan.
    if ((unitHasInBandSets || (unitHasEarlyUnits && videoConfigCaptured)) && !unitHasPicture) {
        // Parameter sets, and what came with the configuration, are no
        // sample of their own: they lead the next picture's access unit.
        unitNals.Clear();
        return false;
    }
    // With both the units and the lost mark cleared, PushAccessUnit queues nothing, and the sample
    // is only counted. A sample that also has a decodable picture is still queued, without the
    // undecodable one.
    if (unitHasUndecodablePicture && !unitHasPicture) {
        // What leads or follows such a picture in its sample goes with it.
        unitNals.Clear();
        unitLost = false;
        ++undecodablePictures;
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
    const NalUnitFacts facts = rules->Classify(unit);
    // Parameter sets go their own way in either state: before the capture they build the
    // configuration, after it they may join the access unit.
    if (facts.role == NalUnitRole::ParameterSet) {
        if (videoConfigCaptured) {
            KeepInBandIfChanged(facts.setKind, unit);
        } else {
            TakeSetBeforeCapture(facts.setKind, unit);
        }
        return;
    }
    if (!videoConfigCaptured) {
        KeepBeforeConfiguration(facts, unit);
        return;
    }
    switch (facts.role) {
    case NalUnitRole::UndecodablePicture:
        unitHasUndecodablePicture = true;
        return;
    case NalUnitRole::Picture:
        // One sync picture unit is enough to mark the whole access unit; later slices cannot take
        // the mark away.
        unitIsSync = unitIsSync || facts.sync;
        unitHasPicture = true;
        break;
    default:
        break;
    }
    AppendUnit(unit);
}

void AccessUnitBuilder::TakeSetBeforeCapture(ParameterSetKind kind, std::span<const BYTE> set)
{
    // The set read where it lies, the others as kept.
    std::array<std::span<const BYTE>, ParameterSetKindCount> sets;
    bool complete = true;
    std::uint64_t size = 0;
    for (std::size_t index = 0; index < ParameterSetKindCount; ++index) {
        // The arriving set stands in for the kept one of its kind, so the newest is used and needs
        // no copy when it completes the configuration.
        sets[index] = index == IndexOf(kind) ? set : latestSets[index].View();
        complete =
            complete && (!sets[index].empty() || !rules->ConfigurationNeeds(static_cast<ParameterSetKind>(index)));
        // Has to match what the fill function below writes: a prefix and the bytes for each set
        // present, nothing for an absent one.
        size += sets[index].empty() ? 0 : LengthPrefixBytes + sets[index].size();
    }
    // A set that the configuration still waits behind is copied, because its bytes belong to the
    // sample. A later set of the same kind replaces it.
    if (!complete) {
        if (!latestSets[IndexOf(kind)].Assign(set)) {
            producer.PushLost(EntryKind::Video);
        }
        return;
    }
    videoConfigCaptured = producer.PushFilled({.kind = EntryKind::Video, .codec = rules->Codec(), .sync = true}, size,
                                              [&sets](BYTE* block) {
                                                  // Written in the order of the kinds, not of arrival.
                                                  // An optional set that never came is skipped.
                                                  for (const std::span<const BYTE> each : sets) {
                                                      if (!each.empty()) {
                                                          block = WriteLengthPrefixedUnit(block, each);
                                                      }
                                                  }
                                              });
    if (videoConfigCaptured) {
        // Gives the later in-band comparison the sets that the configuration entry holds.
        inBandSets.Configure(sets);
    }
}

// The NAL units of the sample that gives the configuration are its first
// access unit's, those before its last parameter set too (an SEI before the
// SPS); a picture before the configuration cannot be decoded, so it goes
// with the units that came for it.
void AccessUnitBuilder::KeepBeforeConfiguration(const NalUnitFacts& facts, std::span<const BYTE> unit)
{
    if (facts.pictureData) {
        unitNals.Clear();
        unitHasEarlyUnits = false;
        return;
    }
    unitHasEarlyUnits = true;
    AppendUnit(unit);
}

void AccessUnitBuilder::KeepInBandIfChanged(ParameterSetKind kind, std::span<const BYTE> set)
{
    // A set for which KeepInBand answers false is left out of the access unit, and does not count
    // as an in-band set either.
    if (inBandSets.KeepInBand(kind, rules->ParameterSetId(kind, set), set)) {
        unitHasInBandSets = true;
        AppendUnit(set);
    }
}

void AccessUnitBuilder::AppendUnit(std::span<const BYTE> unit)
{
    if (!unitNals.Append(unit)) {
        // The scan goes on, but the access unit is queued as lost rather than with a unit missing.
        unitLost = true;
    }
}

void AccessUnitBuilder::PushAccessUnit()
{
    // An empty unit is skipped unless something was lost from it, since a loss has to reach the
    // queue even when no unit could be kept.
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
                         .sync = unitIsSync,
                         .carriesParameterSets = unitHasInBandSets},
                        unitNals.LengthPrefixedSize(), [this](BYTE* block) { unitNals.WriteLengthPrefixed(block); });
    // The spans point into the sample, which goes when this conversion ends.
    unitNals.Clear();
}

} // namespace orvelle

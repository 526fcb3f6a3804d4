/*
 * Folds a run of samples, one at a time, into a few flags, then answers from those alone which
 * fields vary and how large the traf is. Only the first sample and the second one's flags are kept
 * as references, so a sample can't be taken back out; a shorter run needs Rebuild.
 */
#include "mp4/src/trun_layout.h"

namespace orvelle::mp4 {
namespace {

// Box sizes of a traf (fragment_boxes.cpp writes them).
constexpr uint32_t TrafHeaderBytes = 8;
constexpr uint32_t TfhdFixedBytes = 12 + 4;     // full box header, track_ID
constexpr uint32_t TfdtBytes = 20;              // version 1
constexpr uint32_t TrunFixedBytes = 12 + 4 + 4; // full box header, sample_count, data_offset
constexpr uint32_t FieldBytes = 4;

} // namespace

void TrunLayout::Add(const TrunEntry& entry)
{
    if (samples == 0) {
        first = entry;
    } else {
        durationsDiffer = durationsDiffer || entry.duration != first.duration;
        sizesDiffer = sizesDiffer || entry.size != first.size;
        // The second sample sets the reference for flags, as the first may differ alone and still
        // avoid per-entry flags.
        if (samples == 1) {
            laterFlags = SampleFlags(entry);
        } else {
            laterFlagsDiffer = laterFlagsDiffer || SampleFlags(entry) != laterFlags;
        }
    }
    offsets = offsets || entry.compositionOffset != 0;
    negative = negative || entry.compositionOffset < 0;
    ++samples;
}

void TrunLayout::Rebuild(std::span<const TrunEntry> entries)
{
    Reset();
    for (const TrunEntry& entry : entries) {
        Add(entry);
    }
}

FlagsPlace TrunLayout::Flags() const
{
    // The count goes first: with one sample laterFlags is still 0.
    if (samples <= 1 || (!laterFlagsDiffer && laterFlags == SampleFlags(first))) {
        return FlagsPlace::Default;
    }
    // Readers take a sample given first_sample_flags as a sync sample,
    // whatever the flags say: only a sync sample goes there.
    if (!laterFlagsDiffer && first.sync && laterFlags == OtherSampleFlags) {
        return FlagsPlace::FirstAndDefault;
    }
    return FlagsPlace::EverySample;
}

uint32_t TrunLayout::EntryBytes() const
{
    const uint32_t fields = (durationsDiffer ? 1 : 0) + (sizesDiffer ? 1 : 0) +
                            (Flags() == FlagsPlace::EverySample ? 1 : 0) + (offsets ? 1 : 0);
    return fields * FieldBytes;
}

uint32_t TrunLayout::TrafSize() const
{
    if (samples == 0) {
        return 0;
    }
    const FlagsPlace flags = Flags();
    const uint32_t defaults =
        (durationsDiffer ? 0 : 1) + (sizesDiffer ? 0 : 1) + (flags == FlagsPlace::EverySample ? 0 : 1);
    const uint32_t firstFlags = flags == FlagsPlace::FirstAndDefault ? FieldBytes : 0;
    // Three sync samples differing only in size: 8 + 16 + 2 * 4 + 20 + 20 + 0 + 3 * 4 = 84 bytes.
    return TrafHeaderBytes + TfhdFixedBytes + defaults * FieldBytes + TfdtBytes + TrunFixedBytes + firstFlags +
           samples * EntryBytes();
}

} // namespace orvelle::mp4

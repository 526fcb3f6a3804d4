// The boxes of a movie fragment: moof with one traf per track that has
// samples in it.
#include "mp4/fragment_flags.h"
#include "mp4/src/boxes.h"

#include <algorithm>

namespace orvelle::mp4 {
namespace {

void WriteMfhd(BoxWriter& writer, uint32_t sequenceNumber)
{
    const auto box = writer.FullBox("mfhd", 0, 0);
    writer.U32(sequenceNumber); // sequence_number
}

// Each default is written exactly when its flag is set, and WriteTrun puts into its entries what
// is left out here. Sample flags have one case more: with FirstAndDefault the default still goes
// here, and the trun overrides it for the first sample.
void WriteTfhd(BoxWriter& writer, const Track& track, const TrunLayout& layout)
{
    const bool defaultFlags = layout.Flags() != FlagsPlace::EverySample;
    const uint32_t flags = DefaultBaseIsMoof | (layout.DurationsInEntries() ? 0 : DefaultDurationPresent) |
                           (layout.SizesInEntries() ? 0 : DefaultSizePresent) |
                           (defaultFlags ? DefaultFlagsPresent : 0);
    const auto box = writer.FullBox("tfhd", 0, flags);
    writer.U32(track.id); // track_ID
    if (!layout.DurationsInEntries()) {
        writer.U32(layout.DefaultDuration()); // default_sample_duration
    }
    if (!layout.SizesInEntries()) {
        writer.U32(layout.DefaultSize()); // default_sample_size
    }
    if (defaultFlags) {
        writer.U32(layout.DefaultFlags()); // default_sample_flags
    }
}

void WriteTfdt(BoxWriter& writer, uint64_t baseDecodeTime)
{
    // Version 1 makes the time 64 bits wide: at 90000 ticks per second, 32 bits would run out
    // after some 13 hours.
    const auto box = writer.FullBox("tfdt", 1, 0);
    writer.U64(baseDecodeTime); // baseMediaDecodeTime
}

void WriteTrun(BoxWriter& writer, const FragmentRun& run, uint32_t dataOffset)
{
    const TrunLayout& layout = run.layout;
    const FlagsPlace flagsPlace = layout.Flags();
    const bool everyFlags = flagsPlace == FlagsPlace::EverySample;
    // The optional fields carry no tags, so a reader finds them by these flags alone; each flag
    // must match a write below. first_sample_flags and sample_flags exclude each other, which
    // holds because both are chosen from the one flagsPlace.
    const uint32_t flags =
        DataOffsetPresent | (flagsPlace == FlagsPlace::FirstAndDefault ? FirstSampleFlagsPresent : 0) |
        (layout.DurationsInEntries() ? DurationPresent : 0) | (layout.SizesInEntries() ? SizePresent : 0) |
        (everyFlags ? FlagsPresent : 0) | (layout.CompositionOffsets() ? CompositionOffsetPresent : 0);
    const auto box = writer.FullBox("trun", layout.SignedOffsets() ? 1 : 0, flags);
    writer.U32(static_cast<uint32_t>(run.entries.size())); // sample_count
    writer.U32(dataOffset);                                // data_offset
    if (flagsPlace == FlagsPlace::FirstAndDefault) {
        writer.U32(layout.FirstFlags()); // first_sample_flags
    }
    for (const TrunEntry& entry : run.entries) {
        if (layout.DurationsInEntries()) {
            writer.U32(entry.duration); // sample_duration
        }
        if (layout.SizesInEntries()) {
            writer.U32(entry.size); // sample_size
        }
        if (everyFlags) {
            writer.U32(SampleFlags(entry)); // sample_flags
        }
        // The cast keeps the bits of a negative offset, -512 becoming 0xFFFFFE00, which a version
        // 1 trun reads back as signed.
        if (layout.CompositionOffsets()) {
            writer.U32(static_cast<uint32_t>(entry.compositionOffset)); // sample_composition_time_offset
        }
    }
}

void WriteTraf(BoxWriter& writer, const Track& track, const FragmentRun& run, uint32_t dataOffset)
{
    const auto box = writer.Box("traf");
    WriteTfhd(writer, track, run.layout);
    WriteTfdt(writer, run.baseDecodeTime);
    WriteTrun(writer, run, dataOffset);
}

} // namespace

// Held runs must be placed before this is called: a run still in memory is left out without
// notice. The runs of a reopened fragment are left out too, having no entries.
void WriteMoof(BoxWriter& writer, const Movie& movie, const Fragment& fragment, size_t describedTracks)
{
    const auto box = writer.Box("moof");
    WriteMfhd(writer, fragment.SequenceNumber());
    const std::vector<FragmentRun>& runs = fragment.Runs();
    for (size_t t = 0; t < std::min(describedTracks, runs.size()); ++t) {
        const FragmentRun& run = runs[t];
        // A run whose offset from the moof needs more than 31 bits is left to
        // the finished file's index.
        const uint64_t dataOffset = run.offset - fragment.Start();
        // With a start of 4096 and a room of 256, streamed data lies at 4368, an offset of 272.
        // For a run not placed yet the subtraction above can wrap, but `placed` is tested before
        // its result counts.
        if (run.samples > 0 && run.placed && !run.entries.empty() && dataOffset <= INT32_MAX) {
            WriteTraf(writer, *movie.tracks[t], run, static_cast<uint32_t>(dataOffset));
        }
    }
}

} // namespace orvelle::mp4

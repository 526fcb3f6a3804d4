// The boxes of a movie fragment: moof with one traf per track that has
// samples in it.
#include "mp4/src/boxes.h"

#include <algorithm>

namespace orvelle::mp4 {
namespace {

constexpr uint32_t DefaultBaseIsMoof = 0x020000; // data offsets count from the moof
constexpr uint32_t DataOffsetPresent = 0x000001;
constexpr uint32_t DurationPresent = 0x000100;
constexpr uint32_t SizePresent = 0x000200;
constexpr uint32_t FlagsPresent = 0x000400;
constexpr uint32_t CompositionOffsetPresent = 0x000800;
// sample_depends_on 2 (an I picture, or audio); and 1 with sample_is_non_sync_sample.
constexpr uint32_t SyncSampleFlags = 0x02000000;
constexpr uint32_t OtherSampleFlags = 0x01010000;

void WriteMfhd(BoxWriter& writer, uint32_t sequenceNumber)
{
    const auto box = writer.FullBox("mfhd", 0, 0);
    writer.U32(sequenceNumber); // sequence_number
}

void WriteTrun(BoxWriter& writer, const FragmentRun& run, uint32_t dataOffset)
{
    const bool offsets = std::any_of(run.entries.begin(), run.entries.end(),
                                     [](const TrunEntry& entry) { return entry.compositionOffset != 0; });
    const bool negative = std::any_of(run.entries.begin(), run.entries.end(),
                                      [](const TrunEntry& entry) { return entry.compositionOffset < 0; });
    const uint32_t flags =
        DataOffsetPresent | DurationPresent | SizePresent | FlagsPresent | (offsets ? CompositionOffsetPresent : 0);
    // Version 1 reads the composition offsets as signed.
    const auto box = writer.FullBox("trun", negative ? 1 : 0, flags);
    writer.U32(static_cast<uint32_t>(run.entries.size())); // sample_count
    writer.U32(dataOffset);                                // data_offset
    for (const TrunEntry& entry : run.entries) {
        writer.U32(entry.duration);                                  // sample_duration
        writer.U32(entry.size);                                      // sample_size
        writer.U32(entry.sync ? SyncSampleFlags : OtherSampleFlags); // sample_flags
        if (offsets) {
            writer.U32(static_cast<uint32_t>(entry.compositionOffset)); // sample_composition_time_offset
        }
    }
}

void WriteTraf(BoxWriter& writer, const Track& track, const FragmentRun& run, uint32_t dataOffset)
{
    const auto box = writer.Box("traf");
    {
        const auto tfhd = writer.FullBox("tfhd", 0, DefaultBaseIsMoof);
        writer.U32(track.id); // track_ID
    }
    {
        const auto tfdt = writer.FullBox("tfdt", 1, 0);
        writer.U64(run.baseDecodeTime); // baseMediaDecodeTime
    }
    WriteTrun(writer, run, dataOffset);
}

} // namespace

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
        if (run.samples > 0 && run.placed && !run.entries.empty() && dataOffset <= INT32_MAX) {
            WriteTraf(writer, *movie.tracks[t], run, static_cast<uint32_t>(dataOffset));
        }
    }
}

} // namespace orvelle::mp4

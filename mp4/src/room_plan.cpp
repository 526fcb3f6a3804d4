#include "mp4/src/room_plan.h"

#include <algorithm>

namespace orvelle::mp4 {
namespace {

constexpr uint64_t MoofFixedBytes = 8 + 16;    // moof header, mfhd
constexpr uint64_t TrafLargestFixedBytes = 80; // traf, tfhd with three defaults, tfdt, trun with first_sample_flags
constexpr uint64_t PaddingHeaderBytes = 8;
constexpr uint64_t FieldBytes = 4;
// A track whose samples carry their own durations (video, say) is taken to
// have up to this many a second until it has shown its pace.
constexpr uint64_t AssumedSamplesPerSecond = 30;
// A fragment's share of a whole one is counted in thousandths, and one
// shorter than a quarter is taken as a quarter.
constexpr uint64_t Whole = 1000;
constexpr uint64_t ShortestShare = 250;

bool HasFixedRate(const Track& track)
{
    return track.fixedSampleDuration != 0 && track.fixedSampleDuration <= track.timeScale;
}

// The bytes of one trun entry of the track: its size, and each field that
// its samples have differed in so far (before any, every field a track
// without a fixed rate may need).
uint64_t TrackEntryBytes(const Track& track)
{
    const SampleTable& samples = track.samples;
    if (samples.Count() == 0) {
        return FieldBytes * (HasFixedRate(track) ? 1 : 4);
    }
    const uint64_t fields = 1 + (samples.Durations().Size() > 1 ? 1 : 0) + (samples.EverySampleIsSync() ? 0 : 1) +
                            (samples.HasRenderingOffsets() ? 1 : 0);
    return FieldBytes * fields;
}

uint64_t SamplesPerSecond(const Track& track)
{
    return HasFixedRate(track) ? (track.timeScale + track.fixedSampleDuration - 1) / track.fixedSampleDuration
                               : AssumedSamplesPerSecond;
}

uint64_t Spared(uint64_t bytes)
{
    return bytes + bytes / 32 + 16;
}

uint32_t Clamped(uint64_t room)
{
    return static_cast<uint32_t>(std::clamp<uint64_t>(room, Fragment::SmallestRoom, Fragment::LargestRoom));
}

} // namespace

uint32_t FirstRoom(const Movie& movie, uint64_t fragmentSeconds)
{
    uint64_t bytes = MoofFixedBytes + PaddingHeaderBytes;
    for (const auto& track : movie.tracks) {
        bytes += TrafLargestFixedBytes + (SamplesPerSecond(*track) * fragmentSeconds + 1) * TrackEntryBytes(*track);
    }
    return Clamped(Spared(bytes));
}

uint32_t NextRoom(const Movie& movie, const Fragment& ended, FragmentEnd why, uint64_t fragmentSeconds)
{
    uint64_t bytes = MoofFixedBytes + PaddingHeaderBytes;
    const std::vector<FragmentRun>& runs = ended.Runs();
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        const Track& track = *movie.tracks[t];
        uint64_t samples = SamplesPerSecond(track) * fragmentSeconds + 1;
        uint64_t entryBytes = TrackEntryBytes(track);
        uint64_t fixedBytes = TrafLargestFixedBytes;
        if (t < runs.size() && runs[t].samples > 0 && runs[t].duration > 0) {
            // As many as a whole fragment's time holds at the pace of this
            // one, with its entries' fields, and their flags should a sync
            // sample next come after the first.
            const FragmentRun& run = runs[t];
            const uint64_t share = run.duration * Whole / (uint64_t{track.timeScale} * fragmentSeconds);
            samples = run.samples * Whole / std::clamp(share, ShortestShare, Whole);
            const bool flagsMayJoin =
                run.layout.Flags() != FlagsPlace::EverySample && !track.samples.EverySampleIsSync();
            entryBytes = run.layout.EntryBytes() + (flagsMayJoin ? FieldBytes : 0);
            fixedBytes = run.layout.TrafSize() - uint64_t{run.layout.Samples()} * run.layout.EntryBytes();
        }
        bytes += fixedBytes + samples * entryBytes;
    }
    const uint64_t planned = Spared(bytes);
    return Clamped(why == FragmentEnd::RoomFull ? std::max<uint64_t>(planned, ended.Room() + ended.Room() / 2)
                                                : planned);
}

} // namespace orvelle::mp4

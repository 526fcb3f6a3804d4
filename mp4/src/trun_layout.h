// How a fragment describes one track's run of samples: what every sample
// shares goes once into tfhd, only what differs goes into each trun entry.
// The moof's writer and the sizing of its room both take their answers from
// here, so the room a fragment is cut to fit is exactly the moof it gets.
#pragma once

#include "mp4/fragment_flags.h"

#include <cstdint>
#include <span>

namespace orvelle::mp4 {

// What trun says about one sample.
struct TrunEntry {
    uint32_t duration = 0;
    uint32_t size = 0;
    bool sync = true;
    int64_t compositionOffset = 0;
};

constexpr uint32_t SampleFlags(const TrunEntry& entry)
{
    return entry.sync ? SyncSampleFlags : OtherSampleFlags;
}

// Where a run's sample flags are said.
enum class FlagsPlace {
    Default,         // tfhd's default: the same for every sample
    FirstAndDefault, // trun's first_sample_flags for a sync sample, tfhd's default for the rest
    EverySample,     // in each trun entry
};

class TrunLayout {
public:
    void Reset() { *this = TrunLayout{}; }
    void Add(const TrunEntry& entry);
    // The layout of exactly these entries.
    void Rebuild(std::span<const TrunEntry> entries);

    uint32_t Samples() const { return samples; }
    bool DurationsInEntries() const { return durationsDiffer; }
    bool SizesInEntries() const { return sizesDiffer; }
    bool CompositionOffsets() const { return offsets; }
    // Version 1 of trun reads the composition offsets as signed.
    bool SignedOffsets() const { return negative; }
    FlagsPlace Flags() const;

    // The values tfhd gives every sample that trun says nothing of.
    uint32_t DefaultDuration() const { return first.duration; }
    uint32_t DefaultSize() const { return first.size; }
    uint32_t DefaultFlags() const { return Flags() == FlagsPlace::FirstAndDefault ? laterFlags : SampleFlags(first); }
    uint32_t FirstFlags() const { return SampleFlags(first); }

    // The bytes of each trun entry.
    uint32_t EntryBytes() const;
    // The bytes of the traf that describes the run (none for no samples).
    uint32_t TrafSize() const;

private:
    uint32_t samples = 0;
    TrunEntry first;
    uint32_t laterFlags = 0; // of the second sample
    bool durationsDiffer = false;
    bool sizesDiffer = false;
    bool laterFlagsDiffer = false; // among the samples after the first
    bool offsets = false;
    bool negative = false;
};

} // namespace orvelle::mp4

// The index of one track's samples, kept compact: a size per sample, and
// run-length lists for durations, rendering offsets and sync samples, so an
// hour of video costs a few bytes per sample and no heap node per sample.
#pragma once

#include "mp4/src/segmented_array.h"

#include <cstdint>

namespace orvelle::mp4 {

// `count` consecutive samples sharing `value` (a duration or an offset).
struct SampleRun {
    uint32_t count = 0;
    uint32_t value = 0;
};

class SampleTable {
public:
    // False when memory for the entry runs out; the table is then unchanged.
    bool Append(uint32_t size, uint32_t duration, uint32_t renderingOffset, bool sync);

    // Forgets the last sample and returns its size.
    uint32_t RemoveLast();

    size_t Count() const { return sizes.Size(); }
    uint64_t TotalDuration() const { return totalDuration; }
    uint64_t TotalBytes() const { return totalBytes; }
    uint32_t LargestSize() const;

    const SegmentedArray<uint32_t>& Sizes() const { return sizes; }
    const SegmentedArray<SampleRun>& Durations() const { return durations; }
    const SegmentedArray<SampleRun>& RenderingOffsets() const { return renderingOffsets; }
    bool HasRenderingOffsets() const { return runsWithOffset > 0; }

    // Sync sample numbers (1-based) are kept only once some sample is not
    // sync; until then every sample is.
    bool EverySampleIsSync() const { return allSync || syncSamples.Size() == Count(); }
    const SegmentedArray<uint32_t>& SyncSamples() const { return syncSamples; }

private:
    static bool ReserveRun(SegmentedArray<SampleRun>& runs, uint32_t value);
    static void AppendToRun(SegmentedArray<SampleRun>& runs, uint32_t value);
    static void RemoveFromRun(SegmentedArray<SampleRun>& runs);

    SegmentedArray<uint32_t> sizes;
    SegmentedArray<SampleRun> durations;
    SegmentedArray<SampleRun> renderingOffsets;
    SegmentedArray<uint32_t> syncSamples;
    bool allSync = true;
    size_t runsWithOffset = 0;
    uint64_t totalDuration = 0;
    uint64_t totalBytes = 0;
};

} // namespace orvelle::mp4

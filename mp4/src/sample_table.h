// The index of one track's samples, kept compact: a size per sample, and
// run-length lists for durations, rendering offsets and sync samples, so an
// hour of video costs a few bytes per sample and no heap node per sample.
#pragma once

#include "mp4/src/segmented_array.h"

#include <cstdint>

namespace orvelle::mp4 {

// `count` consecutive samples sharing `value` (a duration, or an offset in
// two's complement when the offsets are signed).
struct SampleRun {
    uint32_t count = 0;
    uint32_t value = 0;
};

class SampleTable {
public:
    // A rendering offset is at least INT32_MIN and at most UINT32_MAX, and the
    // offsets of one table are either all at least 0 or all within 32 bits
    // signed. False when the offset breaks that or memory for the entry runs
    // out; the table is then unchanged.
    bool Append(uint32_t size, uint32_t duration, int64_t renderingOffset, bool sync);

    // Forgets the last sample and returns its size.
    uint32_t RemoveLast();

    size_t Count() const { return sizes.Size(); }
    uint64_t TotalDuration() const { return totalDuration; }
    uint64_t TotalBytes() const { return totalBytes; }
    uint32_t LargestSize() const;

    const SegmentedArray<uint32_t>& Sizes() const { return sizes; }
    const SegmentedArray<SampleRun>& Durations() const { return durations; }
    const SegmentedArray<SampleRun>& RenderingOffsets() const { return renderingOffsets; }
    bool HasRenderingOffsets() const { return offsetRuns.nonZero > 0; }
    // Some offset is negative: they are stored, and written, as signed.
    bool RenderingOffsetsAreSigned() const { return offsetRuns.negative > 0; }
    // The offset that a stored run value stands for.
    int64_t RenderingOffset(uint32_t stored) const
    {
        return RenderingOffsetsAreSigned() ? int64_t{static_cast<int32_t>(stored)} : int64_t{stored};
    }

    // Sync sample numbers (1-based) are kept only once some sample is not
    // sync; until then every sample is.
    bool EverySampleIsSync() const { return allSync || syncSamples.Size() == Count(); }
    const SegmentedArray<uint32_t>& SyncSamples() const { return syncSamples; }

private:
    // How many runs of rendering offsets hold values of each kind that the
    // choice between signed and unsigned offsets depends on.
    struct OffsetRunCounts {
        size_t nonZero = 0;
        size_t negative = 0;
        size_t beyondSigned = 0; // above INT32_MAX

        void Add(int64_t offset);
        void Remove(int64_t offset);
    };

    // An offset that fits beside the ones the table holds.
    bool CanStore(int64_t renderingOffset) const;
    static bool StartsRun(const SegmentedArray<SampleRun>& runs, uint32_t value);
    static bool ReserveRun(SegmentedArray<SampleRun>& runs, uint32_t value);
    static void AppendToRun(SegmentedArray<SampleRun>& runs, uint32_t value);
    static void RemoveFromRun(SegmentedArray<SampleRun>& runs);

    SegmentedArray<uint32_t> sizes;
    SegmentedArray<SampleRun> durations;
    SegmentedArray<SampleRun> renderingOffsets;
    SegmentedArray<uint32_t> syncSamples;
    bool allSync = true;
    OffsetRunCounts offsetRuns;
    uint64_t totalDuration = 0;
    uint64_t totalBytes = 0;
};

} // namespace orvelle::mp4

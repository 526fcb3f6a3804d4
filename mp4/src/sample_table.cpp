#include "mp4/src/sample_table.h"

#include <algorithm>

namespace orvelle::mp4 {

bool SampleTable::ReserveRun(SegmentedArray<SampleRun>& runs, uint32_t value)
{
    const bool extends = !runs.Empty() && runs.Back().value == value && runs.Back().count < UINT32_MAX;
    return extends || runs.Reserve(runs.Size() + 1);
}

void SampleTable::AppendToRun(SegmentedArray<SampleRun>& runs, uint32_t value)
{
    if (!runs.Empty() && runs.Back().value == value && runs.Back().count < UINT32_MAX) {
        ++runs.Back().count;
    } else {
        runs.PushBack({1, value});
    }
}

void SampleTable::RemoveFromRun(SegmentedArray<SampleRun>& runs)
{
    if (--runs.Back().count == 0) {
        runs.PopBack();
    }
}

bool SampleTable::Append(uint32_t size, uint32_t duration, uint32_t renderingOffset, bool sync)
{
    if (Count() == UINT32_MAX) {
        return false; // sample numbers are 32-bit
    }
    // The first sample that is not sync starts the list of sync samples with
    // every sample before it.
    const bool startsSyncList = allSync && !sync;
    const size_t syncEntries = startsSyncList ? Count() : (!allSync && sync ? 1 : 0);
    if (!sizes.Reserve(Count() + 1) || !ReserveRun(durations, duration) ||
        !ReserveRun(renderingOffsets, renderingOffset) || !syncSamples.Reserve(syncSamples.Size() + syncEntries)) {
        return false;
    }
    if (startsSyncList) {
        for (size_t number = 1; number <= Count(); ++number) {
            syncSamples.PushBack(static_cast<uint32_t>(number));
        }
        allSync = false;
    } else if (!allSync && sync) {
        syncSamples.PushBack(static_cast<uint32_t>(Count() + 1));
    }
    if (renderingOffset != 0 && (renderingOffsets.Empty() || renderingOffsets.Back().value != renderingOffset)) {
        ++runsWithOffset;
    }
    AppendToRun(renderingOffsets, renderingOffset);
    AppendToRun(durations, duration);
    sizes.PushBack(size);
    totalDuration += duration;
    totalBytes += size;
    return true;
}

uint32_t SampleTable::RemoveLast()
{
    const uint32_t size = sizes.Back();
    const auto number = static_cast<uint32_t>(Count());
    if (!allSync && !syncSamples.Empty() && syncSamples.Back() == number) {
        syncSamples.PopBack();
    }
    const SampleRun lastOffsetRun = renderingOffsets.Back();
    RemoveFromRun(renderingOffsets);
    if (lastOffsetRun.count == 1 && lastOffsetRun.value != 0) {
        --runsWithOffset;
    }
    totalDuration -= durations.Back().value;
    RemoveFromRun(durations);
    totalBytes -= size;
    sizes.PopBack();
    return size;
}

uint32_t SampleTable::LargestSize() const
{
    uint32_t largest = 0;
    for (size_t i = 0; i < sizes.Size(); ++i) {
        largest = std::max(largest, sizes[i]);
    }
    return largest;
}

} // namespace orvelle::mp4

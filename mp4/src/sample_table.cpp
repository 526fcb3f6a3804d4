/*
 * Builds a track's sample index one sample at a time at its end, and can take the last sample
 * back. Append checks the offset, reserves room in the lists and only then stores, so nothing can
 * fail halfway. ReserveRun and AppendToRun both ask StartsRun, so room is made in just the cases
 * that add a run. offsetRuns counts runs, not samples, and must follow renderingOffsets, since it
 * decides how stored offsets are read back.
 */
#include "mp4/src/sample_table.h"

#include <algorithm>

namespace orvelle::mp4 {

void SampleTable::OffsetRunCounts::Add(int64_t offset)
{
    nonZero += offset != 0 ? 1 : 0;
    negative += offset < 0 ? 1 : 0;
    beyondSigned += offset > INT32_MAX ? 1 : 0;
}

void SampleTable::OffsetRunCounts::Remove(int64_t offset)
{
    nonZero -= offset != 0 ? 1 : 0;
    negative -= offset < 0 ? 1 : 0;
    beyondSigned -= offset > INT32_MAX ? 1 : 0;
}

bool SampleTable::CanStore(int64_t renderingOffset) const
{
    if (renderingOffset < INT32_MIN || renderingOffset > UINT32_MAX) {
        return false;
    }
    // One reading applies to the whole table: beside a negative offset, a stored 3000000000 would
    // read back as -1294967296.
    if (renderingOffset < 0) {
        return offsetRuns.beyondSigned == 0;
    }
    return renderingOffset <= INT32_MAX || offsetRuns.negative == 0;
}

bool SampleTable::StartsRun(const SegmentedArray<SampleRun>& runs, uint32_t value)
{
    // A full run is followed by another of the same value, so count never wraps to 0.
    return runs.Empty() || runs.Back().value != value || runs.Back().count == UINT32_MAX;
}

bool SampleTable::ReserveRun(SegmentedArray<SampleRun>& runs, uint32_t value)
{
    return !StartsRun(runs, value) || runs.Reserve(runs.Size() + 1);
}

void SampleTable::AppendToRun(SegmentedArray<SampleRun>& runs, uint32_t value)
{
    if (StartsRun(runs, value)) {
        runs.PushBack({1, value});
    } else {
        ++runs.Back().count;
    }
}

void SampleTable::RemoveFromRun(SegmentedArray<SampleRun>& runs)
{
    if (--runs.Back().count == 0) {
        runs.PopBack();
    }
}

bool SampleTable::Append(uint32_t size, uint32_t duration, int64_t renderingOffset, bool sync)
{
    if (Count() == UINT32_MAX) {
        return false; // sample numbers are 32-bit
    }
    if (!CanStore(renderingOffset)) {
        return false;
    }
    const auto storedOffset = static_cast<uint32_t>(renderingOffset); // two's complement when negative
    // The first sample that is not sync starts the list of sync samples with
    // every sample before it.
    const bool startsSyncList = allSync && !sync;
    // After three sync samples, the first that is not sync reserves 3 entries for numbers 1 to 3;
    // a sync sample after it takes one entry, 5.
    const size_t syncEntries = startsSyncList ? Count() : (!allSync && sync ? 1 : 0);
    if (!sizes.Reserve(Count() + 1) || !ReserveRun(durations, duration) ||
        !ReserveRun(renderingOffsets, storedOffset) || !syncSamples.Reserve(syncSamples.Size() + syncEntries)) {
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
    // Has to be asked before AppendToRun, which changes the answer.
    if (StartsRun(renderingOffsets, storedOffset)) {
        offsetRuns.Add(renderingOffset);
    }
    AppendToRun(renderingOffsets, storedOffset);
    AppendToRun(durations, duration);
    sizes.PushBack(size);
    totalDuration += duration;
    totalBytes += size;
    return true;
}

uint32_t SampleTable::RemoveLast()
{
    // The table must not be empty.
    const uint32_t size = sizes.Back();
    const auto number = static_cast<uint32_t>(Count());
    if (!allSync && !syncSamples.Empty() && syncSamples.Back() == number) {
        syncSamples.PopBack();
    }
    const SampleRun lastOffsetRun = renderingOffsets.Back();
    RemoveFromRun(renderingOffsets);
    // A count of 1 means the run is now gone. Its value is decoded before Remove lowers the
    // counts, so the last negative run, 0xFFFFFFFF, still reads as -1.
    if (lastOffsetRun.count == 1) {
        offsetRuns.Remove(RenderingOffset(lastOffsetRun.value));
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

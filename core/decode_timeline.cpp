#include "core/decode_timeline.h"

#include "core/sample_duration.h"

#include <algorithm>
#include <functional>

namespace orvelle {

namespace {

// About 50 minutes: readers take a table with a larger offset as invalid and
// drop all of it.
constexpr std::int64_t LargestCompositionOffset = (std::int64_t{1} << 28) - 1;

std::uint32_t ClampedDuration(std::int64_t ticks)
{
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ticks, 0, largest));
}

} // namespace

void DecodeTimeline::Reset(std::uint32_t reorderLimit)
{
    held.DiscardAll();
    ready.DiscardAll();
    progress = Progress{};
    limit = std::min(reorderLimit, MaxReorderLimit);
}

void DecodeTimeline::Add(MuxEntry picture)
{
    Progress& p = progress;
    const std::int64_t presentation = To90kHzTicks(picture.start);
    if (presentation < p.latestPresentation) {
        p.reorderSeen = true;
    }
    p.latestPresentation = std::max(p.latestPresentation, presentation);
    PushPresentation(presentation);
    held.Push(std::move(picture));
    ++p.heldCount;
    if (!p.delayChosen && p.heldCount >= limit + 2) {
        ChooseDelay();
    }
    if (p.delayChosen) {
        AssignDecodeTimes(false);
        Release(false);
    }
}

void DecodeTimeline::Flush()
{
    if (progress.heldCount == 0) {
        return;
    }
    if (!progress.delayChosen) {
        ChooseDelay();
    }
    AssignDecodeTimes(true);
    Release(true);
    // Pictures that follow are not shifted back past those given out.
    progress.stepsBefore = 0;
}

// Called while no presentation time has been given out, so the heap holds
// every one seen: the step before the first is the smallest gap between them.
void DecodeTimeline::ChooseDelay()
{
    Progress& p = progress;
    p.delayChosen = true;
    p.stepsBefore = p.reorderSeen ? limit : 0;
    std::array<std::int64_t, Capacity> sorted = p.presentations;
    const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(p.presentationCount);
    std::sort(sorted.begin(), end);
    p.firstPresentation = sorted[0];
    p.step = 0;
    for (auto it = sorted.begin(); it + 1 < end; ++it) {
        const std::int64_t gap = *(it + 1) - *it;
        if (gap > 0 && (p.step == 0 || gap < p.step)) {
            p.step = gap;
        }
    }
    if (p.step == 0) {
        p.step = 1;
    }
}

void DecodeTimeline::AssignDecodeTimes(bool all)
{
    Progress& p = progress;
    while (p.assignedCount < p.heldCount) {
        std::int64_t decode = 0;
        if (p.stepsBefore > 0) {
            decode = p.firstPresentation - static_cast<std::int64_t>(p.stepsBefore) * p.step;
            --p.stepsBefore;
        } else if (p.presentationCount > limit || (all && p.presentationCount > 0)) {
            decode = PopEarliestPresentation();
        } else {
            return;
        }
        decode = std::max(decode, p.decodeFloor);
        p.decodeFloor = decode;
        p.assigned[p.assignedCount++] = decode;
    }
}

void DecodeTimeline::Release(bool all)
{
    Progress& p = progress;
    while (p.assignedCount >= 2 || (all && p.assignedCount == 1)) {
        MuxEntry picture = held.PopFront();
        const std::int64_t decode = p.assigned[0];
        if (p.assignedCount >= 2) {
            picture.duration = ClampedDuration(p.assigned[1] - decode);
        } else if (picture.duration == 0) {
            picture.duration = p.lastDuration;
        }
        std::copy(p.assigned.begin() + 1, p.assigned.begin() + static_cast<std::ptrdiff_t>(p.assignedCount),
                  p.assigned.begin());
        --p.assignedCount;
        --p.heldCount;
        if (p.assignedCount == 0) {
            // The last picture for now ends where its own length says; a
            // picture that follows later is not decoded before that.
            p.decodeFloor = std::max(p.decodeFloor, decode + picture.duration);
        }
        if (!p.anyReleased) {
            p.anyReleased = true;
            p.fileDecodeTime = decode;
        }
        // The file's decode times are the sums of the durations, which differ
        // from the ones derived only where a duration had to be cut short.
        picture.decodeTime = p.fileDecodeTime;
        picture.compositionOffset = std::clamp(To90kHzTicks(picture.start) - p.fileDecodeTime,
                                               -LargestCompositionOffset, LargestCompositionOffset);
        p.fileDecodeTime += picture.duration;
        p.lastDuration = picture.duration;
        ready.Push(std::move(picture));
    }
}

void DecodeTimeline::PushPresentation(std::int64_t time)
{
    Progress& p = progress;
    p.presentations[p.presentationCount++] = time;
    std::push_heap(p.presentations.begin(), p.presentations.begin() + static_cast<std::ptrdiff_t>(p.presentationCount),
                   std::greater<>());
}

std::int64_t DecodeTimeline::PopEarliestPresentation()
{
    Progress& p = progress;
    std::pop_heap(p.presentations.begin(), p.presentations.begin() + static_cast<std::ptrdiff_t>(p.presentationCount),
                  std::greater<>());
    return p.presentations[--p.presentationCount];
}

} // namespace orvelle

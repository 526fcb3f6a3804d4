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
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ticks, 1, largest));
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
    const auto heldEnd = p.heldPresentations.begin() + static_cast<std::ptrdiff_t>(p.heldCount);
    const auto presentedLater = static_cast<std::uint32_t>(std::count_if(
        p.heldPresentations.begin(), heldEnd, [presentation](std::int64_t time) { return time > presentation; }));
    p.deepestReorder = std::max(p.deepestReorder, std::min(presentedLater, MaxReorderLimit));
    p.earliestPresentation = std::min(p.earliestPresentation, presentation);
    p.presentationEnd = std::max(p.presentationEnd, presentation + std::int64_t{picture.duration});
    p.heldPresentations[p.heldCount] = presentation;
    PushPresentation(presentation);
    held.Push(std::move(picture));
    ++p.heldCount;
    if (!p.delayChosen && p.heldCount > Lookahead) {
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
    p.delay = p.deepestReorder > 0 ? std::max(limit, p.deepestReorder) : 0;
    p.stepsBefore = p.delay;
    std::array<std::int64_t, PresentationCapacity> sorted = p.presentations;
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
    // The next picture to be given a decode time is known with the pictures
    // held after it.
    while (p.assignedCount < p.heldCount && (all || p.heldCount - p.assignedCount > Lookahead)) {
        const std::int64_t decode = std::max(NextDecodeTime(), p.decodeFloor);
        p.decodeFloor = decode + 1;
        p.lastDecode = decode;
        p.assigned[p.assignedCount++] = decode;
    }
}

std::int64_t DecodeTimeline::NextDecodeTime()
{
    Progress& p = progress;
    if (p.stepsBefore > 0) {
        return p.firstPresentation - static_cast<std::int64_t>(p.stepsBefore--) * p.step;
    }
    if (p.delay < p.deepestReorder) {
        // One picture deeper: a decode time shared out evenly between the
        // last one and the next presentation time, with room left for the
        // growths still to come.
        const std::int64_t growthsLeft = p.deepestReorder - p.delay;
        ++p.delay;
        return p.lastDecode + (p.presentations[0] - p.lastDecode) / (growthsLeft + 1);
    }
    return PopEarliestPresentation();
}

void DecodeTimeline::Release(bool all)
{
    Progress& p = progress;
    while (p.assignedCount >= 2 || (all && p.assignedCount == 1)) {
        MuxEntry picture = held.PopFront();
        picture.presentedDuration = picture.duration;
        const std::int64_t decode = p.assigned[0];
        if (!p.anyReleased) {
            p.anyReleased = true;
            p.fileDecodeStart = decode;
            p.fileDecodeTime = decode;
        }
        if (p.assignedCount >= 2) {
            picture.duration = ClampedDuration(p.assigned[1] - decode);
        } else {
            const std::int64_t own = picture.duration != 0 ? picture.duration : p.lastDuration;
            const std::int64_t toPresentationEnd =
                (p.presentationEnd - p.earliestPresentation) - (p.fileDecodeTime - p.fileDecodeStart);
            picture.duration = ClampedDuration(std::max(own, toPresentationEnd));
        }
        std::copy(p.assigned.begin() + 1, p.assigned.begin() + static_cast<std::ptrdiff_t>(p.assignedCount),
                  p.assigned.begin());
        std::copy(p.heldPresentations.begin() + 1,
                  p.heldPresentations.begin() + static_cast<std::ptrdiff_t>(p.heldCount), p.heldPresentations.begin());
        --p.assignedCount;
        --p.heldCount;
        if (p.assignedCount == 0) {
            // The last picture for now ends where its own length says; a
            // picture that follows later is not decoded before that.
            p.decodeFloor = std::max(p.decodeFloor, decode + picture.duration);
        }
        // The file's decode times are the sums of the durations, which differ
        // from the ones derived only where a duration had to be cut short.
        picture.decodeTime = p.fileDecodeTime;
        picture.compositionOffset =
            std::clamp(To90kHzTicks(picture.start) - p.fileDecodeTime, std::int64_t{0}, LargestCompositionOffset);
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

/*
 * Records where each track's samples start and end in presentation time, and derives the edits
 * from that. Written feeds one Span per kind; Settled, PresentedLength and Edits only read them.
 * Because FileStart depends on both spans, one track's plan can change when the other's first
 * samples arrive, so edits asked for early may need asking for again.
 */
#include "core/track_placement.h"

#include <algorithm>

namespace orvelle {

namespace {

constexpr std::uint32_t MovieTimeScale = 90000;

} // namespace

void TrackPlacement::Reset()
{
    video = Span{};
    audio = Span{};
}

void TrackPlacement::SettleAfter(EntryKind kind, std::uint32_t samples)
{
    Of(kind).settleAfter = std::max<std::uint32_t>(samples, 1);
}

void TrackPlacement::Written(EntryKind kind, std::int64_t decodeTime, std::int64_t presentation,
                             std::int64_t presentationEnd, std::uint32_t duration)
{
    Span& span = Of(kind);
    ++span.samples;
    if (!span.written) {
        span.written = true;
        span.firstDecode = decodeTime;
        span.firstPresentation = presentation;
        span.presentationEnd = presentationEnd;
        span.mediaDuration = duration;
        return;
    }
    // Reordered video may present a later sample earlier: after a first one at 6000, a sample at
    // 3000 moves the start back to 3000.
    span.firstPresentation = std::min(span.firstPresentation, presentation);
    span.presentationEnd = std::max(span.presentationEnd, presentationEnd);
    span.mediaDuration += duration;
}

bool TrackPlacement::Settled(ConnectedTracks expected) const
{
    return (!expected.video || video.Settled()) && (!expected.audio || audio.Settled());
}

std::int64_t TrackPlacement::FileStart() const
{
    // With neither track written this gives the video span's initial 0, so both callers check for
    // a written track first.
    return !audio.written   ? video.firstPresentation
           : !video.written ? audio.firstPresentation
                            : std::min(video.firstPresentation, audio.firstPresentation);
}

std::int64_t TrackPlacement::PresentedLength() const
{
    if (!video.written && !audio.written) {
        return 0;
    }
    const std::int64_t end = !audio.written   ? video.presentationEnd
                             : !video.written ? audio.presentationEnd
                                              : std::max(video.presentationEnd, audio.presentationEnd);
    return std::max<std::int64_t>(end - FileStart(), 0);
}

std::optional<PlannedEdits> TrackPlacement::Edits(EntryKind kind, std::uint32_t timeScale) const
{
    const Span& span = Of(kind);
    if (!span.written) {
        return std::nullopt;
    }
    const std::int64_t fileStart = FileStart();
    const std::int64_t delay = span.firstPresentation - fileStart;
    const std::int64_t mediaStart = span.firstPresentation - span.firstDecode;
    if (delay <= 0 && mediaStart <= 0) {
        return std::nullopt;
    }
    // Never past the media, whatever the rounding of its samples' times.
    const std::uint64_t media = span.mediaDuration * MovieTimeScale / std::max<std::uint32_t>(timeScale, 1);
    // For video decoded from 0 and first presented at 6000, with audio first at 3000 and a time
    // scale of 30000, the delay is 3000 and the media time 6000 * 30000 / 90000 = 2000.
    // Multiplying before dividing keeps the precision.
    return PlannedEdits{
        static_cast<MP4Duration>(std::max<std::int64_t>(delay, 0)),
        static_cast<MP4Timestamp>(std::max<std::int64_t>(mediaStart, 0)) * timeScale / MovieTimeScale,
        std::min(static_cast<MP4Duration>(span.presentationEnd - span.firstPresentation), media),
    };
}

} // namespace orvelle

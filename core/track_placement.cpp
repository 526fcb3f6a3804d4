#include "core/track_placement.h"

#include <algorithm>

namespace orvelle {

namespace {

constexpr std::uint32_t MovieTimeScale = 90000;
constexpr MP4Timestamp EmptyEdit = static_cast<MP4Timestamp>(-1);

} // namespace

void TrackPlacement::Reset()
{
    video = Span{};
    audio = Span{};
}

void TrackPlacement::Written(EntryKind kind, std::int64_t decodeTime, std::int64_t presentation,
                             std::int64_t presentationEnd, std::uint32_t duration)
{
    Span& span = kind == EntryKind::Audio ? audio : video;
    if (!span.written) {
        span = Span{true, decodeTime, presentation, presentationEnd, duration};
        return;
    }
    span.firstPresentation = std::min(span.firstPresentation, presentation);
    span.presentationEnd = std::max(span.presentationEnd, presentationEnd);
    span.mediaDuration += duration;
}

std::int64_t TrackPlacement::FileStart() const
{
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

bool TrackPlacement::AddEdits(MP4FileHandle file, MP4TrackId videoTrack, std::uint32_t videoTimeScale,
                              MP4TrackId audioTrack, std::uint32_t audioTimeScale) const
{
    if (!video.written && !audio.written) {
        return true;
    }
    const std::int64_t fileStart = FileStart();
    return (!video.written || AddTrackEdits(file, videoTrack, videoTimeScale, video, fileStart)) &&
           (!audio.written || AddTrackEdits(file, audioTrack, audioTimeScale, audio, fileStart));
}

bool TrackPlacement::AddTrackEdits(MP4FileHandle file, MP4TrackId track, std::uint32_t timeScale, const Span& span,
                                   std::int64_t fileStart)
{
    const std::int64_t delay = span.firstPresentation - fileStart;
    const std::int64_t mediaStart = span.firstPresentation - span.firstDecode;
    if (delay <= 0 && mediaStart <= 0) {
        return true;
    }
    if (delay > 0 && MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, EmptyEdit, static_cast<MP4Duration>(delay),
                                     false) == MP4_INVALID_EDIT_ID) {
        return false;
    }
    const MP4Timestamp mediaTime =
        static_cast<MP4Timestamp>(std::max<std::int64_t>(mediaStart, 0)) * timeScale / MovieTimeScale;
    const std::uint64_t media = span.mediaDuration * MovieTimeScale / std::max<std::uint32_t>(timeScale, 1);
    const auto length = std::min(static_cast<MP4Duration>(span.presentationEnd - span.firstPresentation), media);
    return MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, mediaTime, length, false) != MP4_INVALID_EDIT_ID;
}

} // namespace orvelle

// Where the tracks lie on the file's timeline, and the edits that put them
// there.
#pragma once

#include "core/mux_entry.h"
#include "core/sample_interleaver.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>
#include <optional>

namespace orvelle {

// One track's edit list: an empty edit of `delay` before the media (none
// when it is 0), then the media from `mediaTime` for `length`. Times are in
// the movie's time scale but `mediaTime`, which is in the track's.
struct PlannedEdits {
    MP4Duration delay = 0;
    MP4Timestamp mediaTime = 0;
    MP4Duration length = 0;
};

// The file's time 0 is the earliest first presentation time of any track. A
// track presented later begins with an empty edit of the difference, and a
// track whose first presented sample is not its first decoded one (reordered
// video) plays its media from that sample's composition time. A track that
// needs neither gets no edit list. An edit lasts as long as the track is
// presented, and never longer than its media, whatever the rounding of its
// samples' times. Times are counted in the movie's time scale.
//
// A track's first presentation is known once as many of its samples are
// written as may precede the first presented one (for reordered video, its
// reorder limit and one); the timeline is settled when that holds of every
// track expected.
//
// Thread rules: none of its own; used by the writer only.
class TrackPlacement {
public:
    // Forgets every track.
    void Reset();

    // The first presentation of `kind` is known once `samples` of it are
    // written (1 unless said).
    void SettleAfter(EntryKind kind, std::uint32_t samples);

    // One sample of `kind` went into the file: decoded at `decodeTime`,
    // presented from `presentation` to `presentationEnd`, and lasting
    // `duration` (in the track's time scale) in the media.
    void Written(EntryKind kind, std::int64_t decodeTime, std::int64_t presentation, std::int64_t presentationEnd,
                 std::uint32_t duration);

    // Whether the first presentation of every track of `expected` is known.
    bool Settled(ConnectedTracks expected) const;

    // The edits of the track of `kind` whose time scale is given, on the
    // timeline of the tracks written so far, the length being what they
    // present so far; none when it needs no edit list or has no samples.
    std::optional<PlannedEdits> Edits(EntryKind kind, std::uint32_t timeScale) const;

    // How far the samples written reach on the file's timeline: from its
    // time 0 to the latest presentation end of any track; 0 before the
    // first sample.
    std::int64_t PresentedLength() const;

private:
    struct Span {
        bool written = false;
        std::uint32_t samples = 0;
        std::uint32_t settleAfter = 1;
        std::int64_t firstDecode = 0;
        std::int64_t firstPresentation = 0;
        std::int64_t presentationEnd = 0;
        std::uint64_t mediaDuration = 0; // in the track's time scale

        bool Settled() const { return written && samples >= settleAfter; }
    };

    Span& Of(EntryKind kind) { return kind == EntryKind::Audio ? audio : video; }
    const Span& Of(EntryKind kind) const { return kind == EntryKind::Audio ? audio : video; }
    // The earliest first presentation time of the tracks written.
    std::int64_t FileStart() const;

    Span video;
    Span audio;
};

} // namespace orvelle

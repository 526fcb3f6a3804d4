// Where the tracks lie on the file's timeline, and the edits that put them
// there.
#pragma once

#include "core/mux_entry.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>

namespace orvelle {

// The file's time 0 is the earliest first presentation time of any track. A
// track presented later begins with an empty edit of the difference, and a
// track whose first presented sample is not its first decoded one (reordered
// video) plays its media from that sample's composition time. A track that
// needs neither gets no edit list. An edit lasts as long as the track is
// presented, and never longer than its media, whatever the rounding of its
// samples' times. Times are counted in the movie's time scale.
//
// Thread rules: none of its own; used by the writer only.
class TrackPlacement {
public:
    // Forgets every track.
    void Reset();

    // One sample of `kind` went into the file: decoded at `decodeTime`,
    // presented from `presentation` to `presentationEnd`, and lasting
    // `duration` (in the track's time scale) in the media.
    void Written(EntryKind kind, std::int64_t decodeTime, std::int64_t presentation, std::int64_t presentationEnd,
                 std::uint32_t duration);

    // How far the samples written reach on the file's timeline: from its
    // time 0 to the latest presentation end of any track; 0 before the
    // first sample.
    std::int64_t PresentedLength() const;

    // Adds the edits to the tracks (MP4_INVALID_TRACK_ID for one the file
    // lacks) whose time scales are given; false when the library refuses one.
    bool AddEdits(MP4FileHandle file, MP4TrackId video, std::uint32_t videoTimeScale, MP4TrackId audio,
                  std::uint32_t audioTimeScale) const;

private:
    struct Span {
        bool written = false;
        std::int64_t firstDecode = 0;
        std::int64_t firstPresentation = 0;
        std::int64_t presentationEnd = 0;
        std::uint64_t mediaDuration = 0; // in the track's time scale
    };

    // The earliest first presentation time of the tracks written.
    std::int64_t FileStart() const;
    static bool AddTrackEdits(MP4FileHandle file, MP4TrackId track, std::uint32_t timeScale, const Span& span,
                              std::int64_t fileStart);

    Span video;
    Span audio;
};

} // namespace orvelle

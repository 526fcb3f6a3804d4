// One track's edit list as the file has it, kept in step with the track's
// place on the timeline: written as soon as that place is known, so that a
// recording cut short plays its tracks in sync, then brought up to date as
// it changes (an empty edit that a track starting earlier calls for, and
// the length once the recording ends).
#pragma once

#include "core/track_placement.h"

#include <mp4v2/mp4v2.h>

#include <optional>

namespace orvelle {

// Whether the media edit's length is written: while recording it is left as
// it was first given (the file says it lasts to the media's end), at the
// close it is the length presented.
enum class EditLength {
    AsFirstGiven,
    Final,
};

// Thread rules: none of its own; used by the writer only.
class TrackEditList {
public:
    void Reset() { *this = TrackEditList{}; }

    // Makes the edits of `track` in `file` say `edits` (none: the track has
    // no edit list, or keeps the one it has); false when the library refuses
    // an edit.
    bool Keep(MP4FileHandle file, MP4TrackId track, const std::optional<PlannedEdits>& edits, EditLength length);

private:
    bool KeepDelay(MP4FileHandle file, MP4TrackId track, MP4Duration delay);
    bool KeepMedia(MP4FileHandle file, MP4TrackId track, const PlannedEdits& edits, EditLength length);

    MP4EditId emptyEdit = MP4_INVALID_EDIT_ID;
    MP4EditId mediaEdit = MP4_INVALID_EDIT_ID;
    PlannedEdits given; // what the file's edits say now
};

} // namespace orvelle

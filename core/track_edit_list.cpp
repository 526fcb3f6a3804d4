/*
 * Writes a track's planned edits into the MP4 file and later adjusts them in place. Keep runs the
 * delay step, then the media step, and each uses its edit id to tell whether to add an edit or
 * update one. Updates compare the plan with given, so unchanged values cost no library call.
 */
#include "core/track_edit_list.h"

namespace orvelle {

namespace {

// In an MP4 edit list a media time of -1 marks an edit that shows nothing.
constexpr MP4Timestamp EmptyEditTime = static_cast<MP4Timestamp>(-1);

} // namespace

bool TrackEditList::Keep(MP4FileHandle file, MP4TrackId track, const std::optional<PlannedEdits>& edits,
                         EditLength length)
{
    if (!edits || track == MP4_INVALID_TRACK_ID) {
        return true;
    }
    return KeepDelay(file, track, edits->delay) && KeepMedia(file, track, *edits, length);
}

// A delay never shrinks once the track's place is known: a track found to
// start earlier only moves this one later.
bool TrackEditList::KeepDelay(MP4FileHandle file, MP4TrackId track, MP4Duration delay)
{
    if (emptyEdit != MP4_INVALID_EDIT_ID) {
        if (delay != given.delay && !MP4SetTrackEditDuration(file, track, emptyEdit, delay)) {
            return false;
        }
        given.delay = delay;
        return true;
    }
    if (delay == 0) {
        return true;
    }
    // Before the media edit when there is one.
    emptyEdit = MP4AddTrackEdit(file, track, mediaEdit, EmptyEditTime, delay, false);
    if (emptyEdit == MP4_INVALID_EDIT_ID) {
        return false;
    }
    // Edit ids are places in the list: putting the empty edit ahead of media edit 1 makes the
    // media edit 2.
    if (mediaEdit != MP4_INVALID_EDIT_ID) {
        ++mediaEdit;
    }
    given.delay = delay;
    return true;
}

bool TrackEditList::KeepMedia(MP4FileHandle file, MP4TrackId track, const PlannedEdits& edits, EditLength length)
{
    if (mediaEdit == MP4_INVALID_EDIT_ID) {
        mediaEdit = MP4AddTrackEdit(file, track, MP4_INVALID_EDIT_ID, edits.mediaTime, edits.length, false);
        given.mediaTime = edits.mediaTime;
        given.length = edits.length;
        return mediaEdit != MP4_INVALID_EDIT_ID;
    }
    if (edits.mediaTime != given.mediaTime && !MP4SetTrackEditMediaStart(file, track, mediaEdit, edits.mediaTime)) {
        return false;
    }
    given.mediaTime = edits.mediaTime;
    // While recording, a differing length is passed over and given keeps the old one, so the Final
    // call still sees the difference and writes it.
    if (length == EditLength::Final && edits.length != given.length &&
        !MP4SetTrackEditDuration(file, track, mediaEdit, edits.length)) {
        return false;
    }
    given.length = length == EditLength::Final ? edits.length : given.length;
    return true;
}

} // namespace orvelle

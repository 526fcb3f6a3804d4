// Closing an MP4 file with word of whether the finished file holds all that
// was written to it: the one call the writer needs beyond the mp4v2 API,
// whose MP4Close answers nothing. A disk that fills up while the file is
// finalised otherwise costs its last samples without a word.
#pragma once

#include <mp4v2/mp4v2.h>

namespace orvelle {

// Finalises and releases the file as MP4Close(file, 0) does. False when the
// finished file lacks samples that MP4WriteSample accepted (the disk could
// not take them and the index, so the last were given back) or could not be
// finished at all. Built against an installed libmp4v2, which keeps no such
// account, it answers true.
bool CloseMp4File(MP4FileHandle file);

} // namespace orvelle

// CloseMp4File over an installed libmp4v2, which does not say what reached
// the disk.
#include "mp4/checked_close.h"

bool orvelle::CloseMp4File(MP4FileHandle file)
{
    MP4Close(file, 0);
    return true;
}

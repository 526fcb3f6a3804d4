// The files that are open, so that the C API can tell a live handle from a
// null, closed or made-up one and answer it with a failure instead of a crash.
// Safe to use from any thread; one file is still used by one thread at a time.
#pragma once

#include "mp4/src/mp4_file.h"

#include <memory>

namespace orvelle::mp4 {

// Takes ownership; null when the file cannot be registered.
MP4FileHandle RegisterFile(std::unique_ptr<Mp4File> file);

// The open file behind `handle`, or null.
Mp4File* FindFile(MP4FileHandle handle);

// Hands the file back to the caller and forgets the handle; null when the
// handle is not open.
std::unique_ptr<Mp4File> UnregisterFile(MP4FileHandle handle);

} // namespace orvelle::mp4

// What a partial file holds, read as a player reads it: its top-level boxes
// in order, the first movie box, then every fragment that is whole, with
// all of its samples' bytes in the file, up to the first that is not. A
// later movie box without fragments (the full index of a recording killed
// in its close) is taken instead, once it reads and holds more.
#pragma once

#include "mp4/recovery/recorded_movie.h"
#include "mp4/recovery/source_file.h"

#include <cstdint>
#include <string>

namespace orvelle::mp4 {

struct PartialFile {
    RecordedMovie movie;
    bool fromIndex = false; // the samples come from a movie box's tables
    uint64_t fragments = 0; // whole fragments read
    bool cutShort = false;  // a fragment, or a box, after them was not whole
};

enum class PartialFileRead {
    Read,
    Unreadable,     // the file could not be read
    NotRecoverable, // not an MP4 file, or one whose movie cannot be recovered
};

// Reads the file; `reason` says why when it is not read.
PartialFileRead ReadPartialFile(SourceFile& file, PartialFile& partial, std::string& reason);

} // namespace orvelle::mp4

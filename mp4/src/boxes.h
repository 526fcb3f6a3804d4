// One writer per box, named after its four-character code. The top-level
// ones are called when the file is created and when it is finalised; the
// rest are reached from moov.
#pragma once

#include "mp4/src/box_writer.h"
#include "mp4/src/movie.h"

#include <cstdint>

namespace orvelle::mp4 {

void WriteFtyp(BoxWriter& writer);

// The 16 bytes at MediaDataHeaderOffset. With a 64-bit size: the mdat
// header itself. Otherwise a free box followed by a compact mdat header,
// which becomes the 64-bit form in place if the data outgrows 32 bits.
void WriteMdatHeader(BoxWriter& writer, uint64_t dataBytes, bool largeSize);

void WriteMoov(BoxWriter& writer, const Movie& movie);

// The sample table of one track (for moov's track writers).
void WriteStbl(BoxWriter& writer, const Movie& movie, size_t trackIndex);

} // namespace orvelle::mp4

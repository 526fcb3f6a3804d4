// One writer per box, named after its four-character code. The top-level
// ones are called as the file is recorded and finished; the rest are reached
// from moov and moof.
#pragma once

#include "mp4/src/box_writer.h"
#include "mp4/src/fragment.h"
#include "mp4/src/movie.h"

#include <cstdint>

namespace orvelle::mp4 {

// What a movie box is for: the description of a recording in progress
// (durations unknown, empty sample tables, mvex announcing fragments), or
// the index of the finished file.
enum class MovieBoxKind {
    Description,
    Index
};

void WriteFtyp(BoxWriter& writer);

// The 16 bytes before a fragment's media data. With a 64-bit size: the mdat
// header itself. Otherwise a free box followed by a compact mdat header, or
// the 64-bit form when the data does not fit 32 bits.
void WriteMdatHeader(BoxWriter& writer, uint64_t dataBytes, bool largeSize);

void WriteMoov(BoxWriter& writer, const Movie& movie, MovieBoxKind kind);

// The sample table of one track (for moov's track writers).
void WriteStbl(BoxWriter& writer, const Movie& movie, size_t trackIndex, MovieBoxKind kind);

// The moof of `fragment`, which starts where the moof will be, for the
// first `describedTracks` tracks (those the description has).
void WriteMoof(BoxWriter& writer, const Movie& movie, const Fragment& fragment, size_t describedTracks);

} // namespace orvelle::mp4

// The room after ftyp for the movie box of a recording in progress: the
// description of the tracks (with mvex) that fragmented readers need before
// the first moof.
//
// The room is one free box from the end of ftyp, made when the first
// fragment begins and sized to the description then (twice over, with some
// to spare for edits and a track added later). A
// description is never overwritten in place: each new one is staged inside
// the free box that follows the one shown (the first after the room's first
// 16 bytes), hidden, with a free box after it; showing it is one 8-byte
// header, a free box over the one shown before, written only once the staged
// box is on the device. So a reader always finds one whole description. When
// the room is used up the last description stays.
//
// The room's first 16 bytes stay a free box: the close writes there the
// header that makes everything up to the full index one mdat.
#pragma once

#include "mp4/src/movie.h"
#include "mp4/src/output_file.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::mp4 {

class DescriptionSlot {
public:
    // Where the room starts, and where the first description goes.
    static constexpr uint64_t Offset = FileTypeSize;
    static constexpr uint64_t FirstDescriptionOffset = Offset + 16;

    bool Reserved() const { return end != 0; }
    // Appends the room as one free box, for descriptions of about
    // `descriptionSize` bytes.
    bool Reserve(OutputFile& file, size_t descriptionSize);
    uint64_t End() const { return end; }

    // Stages `moov`, which describes `tracks` tracks, to be shown next,
    // unless the description shown or staged is that already or it does not
    // fit in what is left of the room. False when the file could not be
    // written.
    bool Stage(OutputFile& file, std::span<const uint8_t> moov, size_t tracks);
    bool HasStaged() const { return !staged.bytes.empty(); }
    // Makes the staged description the one readers find: its boxes must be
    // on the device already.
    bool Show(OutputFile& file);

    // How many tracks (the first ones) the description shown next has.
    size_t DescribedTracks() const { return HasStaged() ? staged.tracks : shown.tracks; }

private:
    struct Placed {
        uint64_t at = 0;
        std::vector<uint8_t> bytes;
        size_t tracks = 0;
    };

    uint64_t end = 0;
    Placed shown;  // `at` is 0 before the first is shown
    Placed staged; // empty when nothing waits to be shown
};

} // namespace orvelle::mp4

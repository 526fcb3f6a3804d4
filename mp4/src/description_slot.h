// The room after ftyp for the movie box of a recording in progress: the
// description of the tracks (with mvex) that fragmented readers need before
// the first moof.
//
// It is written when the first fragment completes and written again, further
// into the room, when what it describes changes (a track added later, an
// edit); it is never overwritten in place. Each time, the new box and the
// free box after it are written inside a free box, and one 8-byte header
// then makes it the movie box (turning the old one into free), so a reader
// always finds one whole description. When the room is used up the last
// description stays.
#pragma once

#include "mp4/src/output_file.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::mp4 {

class DescriptionSlot {
public:
    static constexpr uint32_t Size = 16 * 1024;

    explicit DescriptionSlot(uint64_t offset) : offset(offset) {}

    // Appends the room as one free box.
    bool Reserve(OutputFile& file) const;

    // Makes `moov`, which describes `tracks` tracks, the description, unless
    // it is that already or does not fit in what is left of the room. False
    // when the file could not be written.
    bool Update(OutputFile& file, std::span<const uint8_t> moov, size_t tracks);

    // How many tracks (the first ones) the description on disk has.
    size_t DescribedTracks() const { return describedTracks; }

    // Turns the description into a free box once the full index follows
    // the fragments.
    bool Retire(OutputFile& file) const;

    uint64_t End() const { return offset + Size; }

private:
    uint64_t offset;
    uint64_t current = 0; // where the description is; 0 before the first
    std::vector<uint8_t> written;
    size_t describedTracks = 0;
};

} // namespace orvelle::mp4

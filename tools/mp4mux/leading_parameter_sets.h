// The parameter sets that came with pictures dropped before the stream had
// all the parameter sets it needs (a picture before the PPS it needs): the first
// picture delivered carries them in front of its own NAL units, so that the
// muxer receives every set the stream gave, not only those after the gap.
#pragma once

#include "tools/mp4mux/access_unit_syntax.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle {

// Used from the reader's thread only. Allocates (std::bad_alloc) for the
// copies it keeps: one set per type and id, the latest, as a decoder keeps
// them, so what it holds stays small however many pictures are dropped.
class LeadingParameterSets {
public:
    // `nalUnit` is the set as it stands in the stream, start code included.
    void Keep(ParameterSetName name, std::span<const std::uint8_t> nalUnit);

    // Every set kept, one after the other: the video sets, the sequence
    // sets, then the picture sets, each in the order they came. Valid until
    // the next Keep.
    std::span<const std::uint8_t> Bytes();
    bool IsEmpty() const { return sets.empty(); }

private:
    struct Set {
        ParameterSetName name;
        std::vector<std::uint8_t> bytes;
    };

    std::vector<Set> sets;
    std::vector<std::uint8_t> joined;
};

} // namespace orvelle

// Where each access unit of an HEVC stream, taken in decoding order, lies in
// presentation order: its picture order count from its first slice segment's
// header, and its place among the pictures by that count. Places come some
// pictures later (see PresentationOrder) and are handed back in decoding
// order, one per picture.
//
// Thread rules: none of its own; used from one thread at a time.
#pragma once

#include "core/h265/picture_order_count.h"
#include "core/h265/sequence_parameter_set.h"
#include "core/h265/slice_header.h"
#include "tools/mp4mux/presentation_order.h"

#include <cstdint>
#include <string>

namespace orvelle {

class H265PictureTimeline {
public:
    // Takes the next picture: the header of its first slice segment, the SPS
    // that segment refers to, and whether an end of sequence came before it.
    // False (Problem() set) when it cannot be placed.
    bool Add(const H265SliceHeader& slice, const H265Sequence& sequence, bool afterEndOfSequence);
    // Takes a picture whose slice header the stream's end cut short: it is
    // presented after every picture before it.
    bool AddCut();
    // The stream has ended: every picture held is placed.
    void Finish() { order.Flush(); }

    // The place in presentation order of the oldest picture not yet taken.
    bool HasPlaced() const { return order.HasPlaced(); }
    std::uint64_t TakePlaced() { return order.TakePlaced(); }

    // After a refusal: what is wrong, phrased to follow "the picture".
    const std::string& Problem() const { return problem; }

private:
    bool Place(std::int64_t count, bool beginsPeriod);

    H265PictureOrderCounter counter;
    PresentationOrder order;
    std::uint32_t reorderLimit = 0;
    std::string problem;
};

} // namespace orvelle

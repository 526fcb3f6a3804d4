// Where each access unit of an H.264 stream, taken in decoding order, lies in
// presentation order: its picture order count from its slice header, its
// place among the pictures by that count, and the two fields of a frame
// taken as one picture (one sample, as a frame's two fields are in a file).
// Places come some pictures later (see PresentationOrder) and are handed
// back in decoding order, one per picture.
//
// Thread rules: none of its own; used from one thread at a time.
#pragma once

#include "core/h264/picture_order_count.h"
#include "core/h264/sequence_parameter_set.h"
#include "core/h264/slice_header.h"
#include "tools/mp4mux/presentation_order.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvelle {

class PictureTimeline {
public:
    enum class Step {
        NewPicture,  // the access unit is a picture of its own, or a frame's first field
        SecondField, // it completes the field before it: the two are one picture
        Refused,     // Problem() says why
    };

    // Takes the next access unit: the header of its first slice and the SPS
    // that slice refers to.
    Step Add(const H264SliceHeader& slice, const H264Sequence& sequence);
    // Takes an access unit whose slice header the stream's end cut short: it
    // is presented after every picture before it.
    Step AddCut();
    // The stream has ended: every picture held is placed. False (Problem()
    // set) when the last picture cannot be.
    bool Finish();

    // The place in presentation order of the oldest picture not yet taken.
    bool HasPlaced() const { return order.HasPlaced(); }
    std::uint64_t TakePlaced() { return order.TakePlaced(); }

    // After Refused: what is wrong, phrased to follow "the picture".
    const std::string& Problem() const { return problem; }

private:
    // A field whose second field may still come, counted but not yet placed.
    struct FirstField {
        bool bottom = false;
        bool reference = false;
        std::uint32_t frameNum = 0;
        H264PictureOrder order;
    };

    bool CompletesFirstField(const H264SliceHeader& slice) const;
    // Hands a picture's count to the presentation order.
    bool Place(std::int64_t count, bool beginsPeriod);
    bool PlacePendingField();
    Step Refuse(std::string text);

    PictureOrderCounter counter;
    PresentationOrder order;
    std::optional<FirstField> pendingField;
    // The reorder limit in force, and whether the stream's SPS gave it.
    std::uint32_t reorderLimit = 0;
    bool limitFromStream = false;
    std::string problem;
};

} // namespace orvelle

// The presentation order of a video stream's pictures, whichever its codec:
// each picture goes to the timeline of its codec (PictureTimeline for H.264,
// H265PictureTimeline for HEVC), which places it.
//
// Thread rules: none of its own; used from one thread at a time.
#pragma once

#include "tools/mp4mux/access_unit_syntax.h"
#include "tools/mp4mux/h265_picture_timeline.h"
#include "tools/mp4mux/picture_timeline.h"

#include <cstdint>
#include <string>

namespace orvelle {

class CodedPictureTimeline {
public:
    using Step = PictureTimeline::Step;

    // Takes the next access unit's picture; one whose first slice header
    // the stream's end cut short is presented after every picture before it.
    // Every picture of a stream is of one codec.
    Step Add(const CodedPicture& picture);
    // The stream has ended: every picture held is placed. False (Problem()
    // set) when the last picture cannot be.
    bool Finish();

    bool HasPlaced() const;
    std::uint64_t TakePlaced();
    // After Refused: what is wrong, phrased to follow "the picture".
    const std::string& Problem() const;

private:
    bool hevc = false;
    PictureTimeline h264;
    H265PictureTimeline h265;
};

} // namespace orvelle

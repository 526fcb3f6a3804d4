// The picture order counts of an H.264 stream's pictures, taken in decoding
// order: the decoding process for picture order count, for each
// pic_order_cnt_type, with what IDR pictures and memory management resets
// (memory_management_control_operation 5) do to it.
#pragma once

#include "core/h264/sequence_parameter_set.h"
#include "core/h264/slice_header.h"

#include <cstdint>

namespace orvelle {

// A picture's counts. Once a picture resets the memory, its counts are
// those after the reset, relative to which the pictures after it count.
struct H264PictureOrder {
    std::int64_t top = 0;    // TopFieldOrderCnt: a frame's or a top field's
    std::int64_t bottom = 0; // BottomFieldOrderCnt: a frame's or a bottom field's
    // PicOrderCnt: the lower of the two for a frame, the field's own for a field.
    std::int64_t picture = 0;
    // The picture is an IDR picture or resets the memory: every picture
    // before it in decoding order is presented before it, and the counts
    // begin again.
    bool beginsPeriod = false;
};

// Thread rules: none of its own; one stream's pictures, one at a time.
class PictureOrderCounter {
public:
    // Counts the next picture in decoding order from its first slice's header
    // (every slice of a picture gives the same fields) and the SPS that
    // slice refers to. Returns null and fills `order`, or returns what is
    // wrong, phrased to follow "the picture", and changes nothing.
    const char* Count(const H264SliceHeader& slice, const H264Sequence& sequence, H264PictureOrder& order);

private:
    // Of the previous reference picture, for pic_order_cnt_type 0.
    std::int64_t previousMsb = 0;
    std::int64_t previousLsb = 0;
    // Of the previous picture, for types 1 and 2. A gap in frame_num needs
    // no pictures inferred for them: the frame numbers that a gap skips lie
    // between these and the next picture's, and wrap at most once, as a
    // decoder's inferred frames would.
    std::uint32_t previousFrameNum = 0;
    std::int64_t previousFrameNumOffset = 0;
};

} // namespace orvelle

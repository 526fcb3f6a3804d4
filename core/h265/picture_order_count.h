// The picture order counts of an HEVC stream's pictures, taken in decoding
// order (ITU-T H.265 8.3.1): the MSBs follow from the previous picture of
// temporal sub-layer 0 that is not a leading or sub-layer non-reference
// picture, and begin again at each IRAP picture that starts decoding anew.
#pragma once

#include "core/h265/sequence_parameter_set.h"
#include "core/h265/slice_header.h"

#include <cstdint>

namespace orvelle {

struct H265PictureOrder {
    std::int64_t picture = 0; // PicOrderCntVal
    // An IRAP picture with NoRaslOutputFlag (an IDR or BLA picture, or the
    // CRA picture that decoding starts at): every picture before it in
    // decoding order is presented before it, and the counts begin again.
    bool beginsPeriod = false;
};

// Thread rules: none of its own; one stream's pictures, one at a time.
class H265PictureOrderCounter {
public:
    // Counts the next picture in decoding order from its first slice
    // segment's header and the SPS that segment refers to. Returns null and
    // fills `order`, or returns what is wrong, phrased to follow "the
    // picture", and changes nothing.
    const char* Count(const H265SliceHeader& slice, const H265Sequence& sequence, H265PictureOrder& order);
    // An end of sequence NAL unit: the next picture starts decoding anew.
    void EndSequence() { startsAnew = true; }

private:
    bool startsAnew = true;
    // Of the previous picture that the next one's MSBs follow (prevTid0Pic).
    std::int64_t previousMsb = 0;
    std::int64_t previousLsb = 0;
};

// A starting IRAP picture's random access skipped leading (RASL) pictures
// refer to pictures before it that the decoder never had: they cannot be
// decoded, and decoders drop them. Those of every BLA picture likewise. Told
// the NAL units of a stream's pictures in decoding order, this says which
// belong to such a picture.
//
// Thread rules: none of its own; one stream's units, one at a time.
class H265UndecodableLeadingPictures {
public:
    // Takes one VCL NAL unit of the next picture (a picture's first slice
    // segment says that it begins one); true when its picture cannot be
    // decoded.
    bool Skips(H265NalUnitType type, bool firstSliceSegmentInPic);
    // An end of sequence NAL unit: the next IRAP picture starts anew.
    void EndSequence() { startsAnew = true; }
    void Reset() { *this = H265UndecodableLeadingPictures(); }

private:
    bool startsAnew = true;
    bool skipping = false;
};

} // namespace orvelle

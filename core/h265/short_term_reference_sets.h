// The short-term reference picture sets of an HEVC SPS, read so that the
// fields after them can be: each set's structure decides how the next ones
// that predict from it are coded.
#pragma once

#include "core/nal/bit_reader.h"

#include <cstdint>

namespace orvelle {

// Reads num_short_term_ref_pic_sets sets of st_ref_pic_set() from where
// `reader` is. Returns null, or what is wrong, phrased to follow "the
// sequence parameter set". A set holds at most `mostPictures` pictures
// (sps_max_dec_pic_buffering_minus1 of the highest sub-layer).
const char* SkipShortTermReferenceSets(BitReader& reader, std::uint32_t count, std::uint32_t mostPictures);

} // namespace orvelle

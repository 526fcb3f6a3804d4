// vui_parameters() of an HEVC SPS: its timing and the bitstream
// restriction's min_spatial_segmentation_idc, the HRD parameters between
// them stepped over.
#pragma once

#include "core/h265/sequence_parameter_set.h"
#include "core/nal/bit_reader.h"

namespace orvelle {

// Reads the VUI from where `reader` is into `sequence` (whose maxSubLayers
// is set): the timing when it is there whole with ticks and a scale above 0,
// the segmentation when the VUI is read whole up to it. What is cut short or
// out of range is left as it was.
void ReadVideoUsability(BitReader& reader, H265Sequence& sequence);

} // namespace orvelle

#include "core/nal/video_usability_start.h"

namespace orvelle {
namespace {

// aspect_ratio_idc of a sample aspect ratio given as width and height.
constexpr std::uint32_t ExtendedSar = 255;

} // namespace

void SkipVuiPictureFields(BitReader& reader)
{
    if (reader.Flag() && reader.Bits(8) == ExtendedSar) { // aspect_ratio_info_present_flag, aspect_ratio_idc
        reader.Bits(32);                                  // sar_width, sar_height
    }
    if (reader.Flag()) { // overscan_info_present_flag
        reader.Flag();   // overscan_appropriate_flag
    }
    if (reader.Flag()) {     // video_signal_type_present_flag
        reader.Bits(4);      // video_format, video_full_range_flag
        if (reader.Flag()) { // colour_description_present_flag
            reader.Bits(24); // colour_primaries, transfer_characteristics, matrix_coefficients
        }
    }
    if (reader.Flag()) {            // chroma_loc_info_present_flag
        reader.UnsignedExpGolomb(); // chroma_sample_loc_type_top_field
        reader.UnsignedExpGolomb(); // chroma_sample_loc_type_bottom_field
    }
}

} // namespace orvelle

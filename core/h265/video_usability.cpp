/*
 * Walks the VUI to reach the two things kept from it, the timing and min_spatial_segmentation_idc.
 * The syntax has no offsets to jump by, so whatever stands before a wanted field must be consumed
 * at its exact width. ReadVideoUsability drives the walk; SkipHrd steps over the HRD parameters
 * and calls SkipSubLayerHrd for their per-buffer entries. All three advance the same reader, so
 * one misread flag would shift everything after it.
 */
#include "core/h265/video_usability.h"

#include "core/nal/video_usability_start.h"

namespace orvelle {
namespace {

// cpb_cnt_minus1 is at most 31.
constexpr std::uint32_t MaximumCpbCount = 32;

// min_spatial_segmentation_idc is below 4096.
constexpr std::uint32_t SegmentationLimit = 4096;

// The flags that shape the per-sub-layer part: nal and vcl each add a SkipSubLayerHrd pass, and
// subPicture adds two codes per buffer to those passes.
struct HrdPresence {
    bool nal = false;
    bool vcl = false;
    bool subPicture = false;
};

// sub_layer_hrd_parameters() of `cpbCount` coded picture buffers.
void SkipSubLayerHrd(BitReader& reader, std::uint32_t cpbCount, bool subPicture)
{
    for (std::uint32_t i = 0; i < cpbCount && !reader.Exhausted(); ++i) {
        reader.UnsignedExpGolomb(); // bit_rate_value_minus1
        reader.UnsignedExpGolomb(); // cpb_size_value_minus1
        if (subPicture) {
            reader.UnsignedExpGolomb(); // cpb_size_du_value_minus1
            reader.UnsignedExpGolomb(); // bit_rate_du_value_minus1
        }
        reader.Flag(); // cbr_flag
    }
}

// hrd_parameters(1, maxSubLayersMinus1); false when it is out of range.
bool SkipHrd(BitReader& reader, std::uint32_t maxSubLayersMinus1)
{
    HrdPresence present;
    present.nal = reader.Flag(); // nal_hrd_parameters_present_flag
    present.vcl = reader.Flag(); // vcl_hrd_parameters_present_flag
    if (present.nal || present.vcl) {
        present.subPicture = reader.Flag(); // sub_pic_hrd_params_present_flag
        if (present.subPicture) {
            // tick_divisor_minus2, du_cpb_removal_delay_increment_length_minus1,
            // sub_pic_cpb_params_in_pic_timing_sei_flag, dpb_output_delay_du_length_minus1
            reader.Bits(8 + 5 + 1 + 5);
        }
        reader.Bits(4 + 4); // bit_rate_scale, cpb_size_scale
        if (present.subPicture) {
            reader.Bits(4); // cpb_size_du_scale
        }
        // initial_cpb_removal_delay_length_minus1, au_cpb_removal_delay_length_minus1,
        // dpb_output_delay_length_minus1
        reader.Bits(5 + 5 + 5);
    }
    // The bound is inclusive because the argument is the count less one: 0 still reads one
    // sub-layer.
    for (std::uint32_t i = 0; i <= maxSubLayersMinus1 && !reader.Exhausted(); ++i) {
        const bool fixedGeneral = reader.Flag();                        // fixed_pic_rate_general_flag
        // The second flag is coded only when the first is 0. The short circuit takes it as 1
        // otherwise, without consuming a bit that belongs to the next field.
        const bool fixedWithinSequence = fixedGeneral || reader.Flag(); // fixed_pic_rate_within_cvs_flag
        bool lowDelay = false;
        if (fixedWithinSequence) {
            reader.UnsignedExpGolomb(); // elemental_duration_in_tc_minus1
        } else {
            lowDelay = reader.Flag(); // low_delay_hrd_flag
        }
        std::uint32_t cpbCount = 1;
        // With low delay the count is not coded and one buffer is assumed. A coded 31 gives 32
        // buffers and passes; 32 gives 33 and ends the walk.
        if (!lowDelay) {
            cpbCount = reader.UnsignedExpGolomb() + 1; // cpb_cnt_minus1
            if (cpbCount > MaximumCpbCount) {
                return false;
            }
        }
        if (present.nal) {
            SkipSubLayerHrd(reader, cpbCount, present.subPicture);
        }
        // When both flags are set the two structures follow each other, NAL first, so this is a
        // second pass and not an alternative.
        if (present.vcl) {
            SkipSubLayerHrd(reader, cpbCount, present.subPicture);
        }
    }
    return true;
}

} // namespace

void ReadVideoUsability(BitReader& reader, H265Sequence& sequence)
{
    SkipVuiPictureFields(reader);
    reader.Bits(3);      // neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag
    if (reader.Flag()) { // default_display_window_flag
        for (int i = 0; i < 4; ++i) {
            reader.UnsignedExpGolomb(); // def_disp_win_left/right/top/bottom_offset
        }
    }
    if (reader.Flag()) { // vui_timing_info_present_flag
        H265Timing timing;
        timing.numUnitsInTick = reader.Bits(32);
        timing.timeScale = reader.Bits(32);
        // A tick lasts numUnitsInTick / timeScale seconds, 1001 / 60000 being about 16.7 ms. A
        // zero in either gives no usable tick, so the earlier timing stays.
        if (!reader.Exhausted() && timing.numUnitsInTick != 0 && timing.timeScale != 0) {
            sequence.timing = timing;
        }
        if (reader.Flag()) {            // vui_poc_proportional_to_timing_flag
            reader.UnsignedExpGolomb(); // vui_num_ticks_poc_diff_one_minus1
        }
        // maxSubLayers must be at least 1, as the unsigned subtraction would wrap at 0. Once
        // SkipHrd gives up, the reader's position no longer matches a known field, so the
        // segmentation is not looked for; timing stored above remains.
        if (reader.Flag() && !SkipHrd(reader, sequence.maxSubLayers - 1)) { // vui_hrd_parameters_present_flag
            return;
        }
    }
    if (reader.Flag()) { // bitstream_restriction_flag
        // tiles_fixed_structure_flag, motion_vectors_over_pic_boundaries_flag,
        // restricted_ref_pic_lists_flag
        reader.Bits(3);
        const std::uint32_t segmentation = reader.UnsignedExpGolomb();
        // 4095 is the largest value taken; a higher one is ignored and the field keeps what it
        // had.
        if (!reader.Exhausted() && segmentation < SegmentationLimit) {
            sequence.minSpatialSegmentationIdc = segmentation;
        }
    }
}

} // namespace orvelle

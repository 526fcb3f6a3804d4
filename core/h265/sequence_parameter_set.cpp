/*
 * Parses an HEVC sequence parameter set in three stages that share one BitReader and fill one
 * local H265Sequence: format and picture size, then coding parameters, then tools. The order is
 * that of the syntax, and later stages rely on values that earlier ones have bounded, such as the
 * sub-layer count and the buffer size. Fields that are not kept are still read, because the place
 * of everything behind them depends on their length. Each stage returns null or a problem text,
 * and the caller's struct is assigned only once all three have succeeded.
 */
#include "core/h265/sequence_parameter_set.h"

#include "core/h265/nal_unit_type.h"
#include "core/h265/short_term_reference_sets.h"
#include "core/h265/video_usability.h"
#include "core/nal/parser_answers.h"

#include <algorithm>

namespace orvelle {
namespace {

using nal_parsing::CutShort;

constexpr std::uint32_t MaximumSetId = 15;
constexpr std::uint32_t MaximumChromaFormat = 3;
// Depths are coded minus 8, so 8 here means 16 bits per sample.
constexpr std::uint32_t MaximumBitDepthMinus8 = 8;
constexpr std::uint32_t MaximumLog2PicOrderCntLsbMinus4 = 12;
// The decoded picture buffer holds 16 pictures at most.
constexpr std::uint32_t MaximumDecPicBuffering = 16;
// The largest picture of any level (6.2), and the longest side it allows:
// the square root of 8 times that.
constexpr std::uint64_t MaximumLumaPictureSize = 35'651'584;
constexpr std::uint64_t MaximumPictureSide = 16'888;
// Coding tree blocks of 16 to 64 luma samples; coding blocks of 8 or more.
constexpr std::uint32_t SmallestLog2CodingBlock = 3;
constexpr std::uint32_t LargestLog2Ctb = 6;
constexpr std::uint32_t MaximumLongTermPictures = 32;

// scaling_list_data(): four sizes of six matrices (two of the largest in
// 4:2:0 syntax, every third), each predicted or coded coefficient by
// coefficient.
const char* SkipScalingListData(BitReader& reader)
{
    for (std::uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size has only matrices 0 and 3, hence the step of 3.
        for (std::uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (!reader.Flag()) {                            // scaling_list_pred_mode_flag
                // The delta counts back from the current matrix: for matrix 2, deltas 0 to 2 pass
                // and 3 would point before the first.
                if (reader.UnsignedExpGolomb() > matrixId) { // scaling_list_pred_matrix_id_delta
                    return "has a scaling list predicted from one that does not precede it";
                }
                continue;
            }
            // The shift gives 16, 64, 256 and 1024 for the four sizes, and the cap makes that 16,
            // 64, 64 and 64: larger matrices are coded as 64 coefficients, plus the DC value read
            // below.
            const std::uint32_t coefficients = std::min(64u, 1u << (4 + (sizeId << 1)));
            if (sizeId > 1) {
                reader.SignedExpGolomb(); // scaling_list_dc_coef_minus8
            }
            for (std::uint32_t i = 0; i < coefficients; ++i) {
                const std::int64_t delta = reader.SignedExpGolomb(); // scaling_list_delta_coef
                if (delta < -128 || delta > 127) {
                    return "has a scaling list delta out of range";
                }
            }
        }
    }
    return nullptr;
}

// The conformance window, in chroma samples: the picture size it leaves.
const char* ApplyConformanceWindow(BitReader& reader, H265Sequence& sequence)
{
    std::uint64_t window[4] = {}; // left, right, top, bottom
    if (reader.Flag()) {          // conformance_window_flag
        for (std::uint64_t& offset : window) {
            offset = reader.UnsignedExpGolomb();
        }
    }
    // Separately coded colour planes are treated like monochrome, so the window offsets then count
    // single luma samples even though chromaFormatIdc is 3.
    const std::uint32_t chromaArrayType = sequence.separateColourPlane ? 0 : sequence.chromaFormatIdc;
    const std::uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const std::uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
    // Offsets can be any 32-bit value, so the sums are formed in 64 bits. In 4:2:0, a coded height
    // of 1088 with a bottom offset of 4 loses 2 * 4 = 8 rows and leaves 1080.
    const std::uint64_t cropX = subWidth * (window[0] + window[1]);
    const std::uint64_t cropY = subHeight * (window[2] + window[3]);
    // Equality is refused too, which leaves at least one sample each way and keeps the
    // subtractions below from going under zero.
    if (cropX >= sequence.codedWidth || cropY >= sequence.codedHeight) {
        return "has a conformance window that leaves no picture";
    }
    sequence.width = static_cast<std::uint32_t>(sequence.codedWidth - cropX);
    sequence.height = static_cast<std::uint32_t>(sequence.codedHeight - cropY);
    return nullptr;
}

// The fields up to the bit depths: ids, sub-layers, profile, chroma format
// and picture size.
const char* ReadFormat(BitReader& reader, H265Sequence& sequence)
{
    sequence.videoParameterSetId = reader.Bits(4);
    // Three bits give 1 to 8 sub-layers here; 8 is refused by ReadProfileTierLevel just below.
    sequence.maxSubLayers = reader.Bits(3) + 1;
    sequence.temporalIdNesting = reader.Flag();
    if (!ReadProfileTierLevel(reader, sequence.maxSubLayers - 1, sequence.profile)) {
        return "has sps_max_sub_layers_minus1 above 6";
    }
    sequence.seqParameterSetId = reader.UnsignedExpGolomb();
    if (sequence.seqParameterSetId > MaximumSetId) {
        return "has a sps_seq_parameter_set_id above 15";
    }
    sequence.chromaFormatIdc = reader.UnsignedExpGolomb();
    if (sequence.chromaFormatIdc > MaximumChromaFormat) {
        return "has a chroma_format_idc above 3";
    }
    // The flag is coded for 4:4:4 alone; in the other formats the next bits already belong to the
    // picture width.
    if (sequence.chromaFormatIdc == 3) {
        sequence.separateColourPlane = reader.Flag();
    }
    const std::uint64_t width = reader.UnsignedExpGolomb();  // pic_width_in_luma_samples
    const std::uint64_t height = reader.UnsignedExpGolomb(); // pic_height_in_luma_samples
    // Both the sides and the area are limited: 16888 by 2111 is 35,650,568 samples and passes,
    // 16888 by 2112 is over the area limit, and a side of 16889 fails whatever the other is.
    if (width == 0 || height == 0 || width > MaximumPictureSide || height > MaximumPictureSide ||
        width * height > MaximumLumaPictureSize) {
        return reader.Exhausted() ? CutShort : "gives a picture size that no level allows";
    }
    sequence.codedWidth = static_cast<std::uint32_t>(width);
    sequence.codedHeight = static_cast<std::uint32_t>(height);
    return ApplyConformanceWindow(reader, sequence);
}

// From the bit depths to the coding tree block size.
const char* ReadCoding(BitReader& reader, H265Sequence& sequence)
{
    const std::uint32_t lumaDepth = reader.UnsignedExpGolomb();   // bit_depth_luma_minus8
    const std::uint32_t chromaDepth = reader.UnsignedExpGolomb(); // bit_depth_chroma_minus8
    if (lumaDepth > MaximumBitDepthMinus8 || chromaDepth > MaximumBitDepthMinus8) {
        return "has a bit depth above 16";
    }
    sequence.bitDepthLuma = lumaDepth + 8;
    sequence.bitDepthChroma = chromaDepth + 8;
    const std::uint32_t lsbMinus4 = reader.UnsignedExpGolomb();
    if (lsbMinus4 > MaximumLog2PicOrderCntLsbMinus4) {
        return "has log2_max_pic_order_cnt_lsb_minus4 above 12";
    }
    sequence.log2MaxPicOrderCntLsb = lsbMinus4 + 4;
    // Every sub-layer's ordering info, or only the highest's: the last read
    // is the highest sub-layer's.
    const bool everySubLayer = reader.Flag(); // sps_sub_layer_ordering_info_present_flag
    // With three sub-layers the loop runs over 0, 1 and 2 when the flag is set, and over 2 alone
    // when it is not. It runs at least once, so the buffering and reorder fields are always set
    // from the stream.
    for (std::uint32_t i = everySubLayer ? 0 : sequence.maxSubLayers - 1; i < sequence.maxSubLayers; ++i) {
        // Widened before the 1 is added, so the largest 32-bit value does not wrap to 0.
        const std::uint64_t buffering =
            std::uint64_t{reader.UnsignedExpGolomb()} + 1;        // sps_max_dec_pic_buffering_minus1
        const std::uint32_t reorder = reader.UnsignedExpGolomb(); // sps_max_num_reorder_pics
        reader.UnsignedExpGolomb();                               // sps_max_latency_increase_plus1
        // The buffer size includes the current picture, so at most buffering - 1 pictures can be
        // held back: a buffer of 5 allows a reorder count of 4.
        if (buffering > MaximumDecPicBuffering || reorder >= buffering) {
            return reader.Exhausted() ? CutShort : "reorders more pictures than its decoded picture buffer holds";
        }
        sequence.maxDecPicBuffering = static_cast<std::uint32_t>(buffering);
        sequence.maxNumReorderPics = reorder;
    }
    const std::uint32_t minCodingBlock = reader.UnsignedExpGolomb() + SmallestLog2CodingBlock;
    const std::uint32_t ctbDifference = reader.UnsignedExpGolomb();
    // The first test has to come first: it keeps the unsigned subtraction in the second from
    // wrapping below zero.
    if (minCodingBlock > LargestLog2Ctb || ctbDifference > LargestLog2Ctb - minCodingBlock) {
        return reader.Exhausted() ? CutShort : "has coding tree blocks larger than 64 luma samples";
    }
    sequence.log2CtbSize = minCodingBlock + ctbDifference;
    const std::uint32_t ctbSize = 1u << sequence.log2CtbSize;
    // Partial blocks at the right and bottom edges count as whole ones. A coded 1920 by 1080
    // picture with 64-sample blocks has 30 * 17 = 510. The coded size is used, not the cropped
    // one.
    sequence.picSizeInCtbs =
        ((sequence.codedWidth + ctbSize - 1) / ctbSize) * ((sequence.codedHeight + ctbSize - 1) / ctbSize);
    return nullptr;
}

// From the transform block sizes to vui_parameters_present_flag; true in
// `vuiPresent` when the VUI follows.
const char* ReadTools(BitReader& reader, const H265Sequence& sequence, bool& vuiPresent)
{
    for (int i = 0; i < 4; ++i) {
        // log2_min_luma_transform_block_size_minus2, log2_diff_max_min_luma_transform_block_size,
        // max_transform_hierarchy_depth_inter, max_transform_hierarchy_depth_intra
        reader.UnsignedExpGolomb();
    }
    // The second flag is read only when the first is set, as the syntax has it, so the short
    // circuit is what keeps the reader in step.
    if (reader.Flag() && reader.Flag()) { // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        if (const char* problem = SkipScalingListData(reader)) {
            return problem;
        }
    }
    reader.Bits(2);                 // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (reader.Flag()) {            // pcm_enabled_flag
        reader.Bits(8);             // pcm_sample_bit_depth_luma_minus1, pcm_sample_bit_depth_chroma_minus1
        reader.UnsignedExpGolomb(); // log2_min_pcm_luma_coding_block_size_minus3
        reader.UnsignedExpGolomb(); // log2_diff_max_min_pcm_luma_coding_block_size
        reader.Flag();              // pcm_loop_filter_disabled_flag
    }
    const std::uint32_t shortTermSets = reader.UnsignedExpGolomb(); // num_short_term_ref_pic_sets
    // The limit leaves out the current picture, which takes one place in the buffer. ReadCoding
    // has set maxDecPicBuffering to at least 1, so this does not go below 0. The number of sets is
    // checked inside the call.
    if (const char* problem = SkipShortTermReferenceSets(reader, shortTermSets, sequence.maxDecPicBuffering - 1)) {
        return problem;
    }
    if (reader.Flag()) {                                           // long_term_ref_pics_present_flag
        const std::uint32_t longTerm = reader.UnsignedExpGolomb(); // num_long_term_ref_pics_sps
        if (longTerm > MaximumLongTermPictures) {
            return "has more than 32 long-term reference pictures";
        }
        for (std::uint32_t i = 0; i < longTerm; ++i) {
            // The width of this field is the LSB length from ReadCoding, 4 to 16 bits, so that
            // stage must have run before.
            reader.Bits(static_cast<int>(sequence.log2MaxPicOrderCntLsb)); // lt_ref_pic_poc_lsb_sps
            reader.Flag();                                                 // used_by_curr_pic_lt_sps_flag
        }
    }
    reader.Bits(2); // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    vuiPresent = reader.Flag();
    return nullptr;
}

} // namespace

const char* ParseSequenceParameterSet(std::span<const std::uint8_t> nalUnit, H265Sequence& sequence)
{
    const auto header = ReadH265NalHeader(nalUnit);
    if (!header || header->type != H265NalUnitType::SequenceParameterSet) {
        return "is not a sequence parameter set NAL unit";
    }
    BitReader reader(nalUnit.subspan(H265NalHeaderBytes), BitReader::Mode::NalUnit);
    H265Sequence parsed;
    bool vuiPresent = false;
    const char* problem = ReadFormat(reader, parsed);
    // A stage is not entered once the reader has run out, so it does not work from values that
    // were not in the unit.
    if (problem == nullptr && !reader.Exhausted()) {
        problem = ReadCoding(reader, parsed);
    }
    if (problem == nullptr && !reader.Exhausted()) {
        problem = ReadTools(reader, parsed, vuiPresent);
    }
    // Asked before the problem is looked at, because a range failure may only be the result of
    // data that ended early.
    if (reader.Exhausted()) {
        return CutShort;
    }
    if (problem != nullptr) {
        return problem;
    }
    if (vuiPresent) {
        // The VUI is read after the last Exhausted check, so running out inside it does not refuse
        // the set.
        ReadVideoUsability(reader, parsed);
    }
    sequence = parsed;
    return nullptr;
}

} // namespace orvelle

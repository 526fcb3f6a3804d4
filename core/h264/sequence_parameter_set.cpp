/*
 * Turns the bits of an H.264 sequence parameter set into an H264Sequence, or answers with a phrase
 * saying what is wrong. ParseSequenceParameterSet walks the syntax in stream order with one
 * BitReader that the helpers share, so each helper has to consume exactly the bits of its part or
 * the fields after it are misread. That is why values that are not kept are read all the same.
 * Results gather in a local copy that replaces the caller's only once the mandatory part has
 * passed; the VUI comes last and can no longer cause a refusal.
 */
#include "core/h264/sequence_parameter_set.h"

#include "core/h264/nal_unit_type.h"
#include "core/h264/parser_answers.h"
#include "core/nal/bit_reader.h"
#include "core/nal/video_usability_start.h"

#include <algorithm>
#include <array>

namespace orvelle {
namespace {

using h264_parsing::CutShort;

// The profiles whose SPS carries chroma format, bit depths and scaling lists.
constexpr std::array<std::uint8_t, 13> HighProfiles = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

// The largest frame any level allows, in macroblocks (levels 6 to 6.2).
constexpr std::uint64_t MaximumFrameMacroblocks = 139264;

// The most frames a decoded picture buffer holds at any level.
constexpr std::uint32_t MaximumDpbFrames = 16;

// The most CPB specifications an HRD has (cpb_cnt_minus1 <= 31).
constexpr std::uint32_t MaximumCpbCount = 32;

// Steps over one scaling list without keeping it. How many deltas are coded depends on the running
// scale values, so these have to be computed just to find where the list ends. False means a delta
// out of range; running out of input is left to the caller's Exhausted check.
bool SkipScalingList(BitReader& reader, int size)
{
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const std::int64_t delta = reader.SignedExpGolomb();
            if (delta < -128 || delta > 127) {
                return false;
            }
            // lastScale stays within 1 to 255 and delta is at least -128, so adding 256 keeps the
            // remainder non-negative. With lastScale 8, a delta of -10 gives 254 % 256 = 254,
            // while -8 gives 256 % 256 = 0, after which no more deltas are read for this list.
            nextScale = static_cast<int>((lastScale + delta + 256) % 256);
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
    return true;
}

// chroma_format_idc and what follows it in the high profiles.
const char* ReadChromaAndScaling(BitReader& reader, H264Sequence& sequence)
{
    sequence.chromaFormatIdc = reader.UnsignedExpGolomb();
    if (sequence.chromaFormatIdc > 3) {
        return "has a chroma_format_idc above 3";
    }
    // The flag is coded only for 4:4:4; reading it for other formats would shift all that follows
    // by a bit.
    if (sequence.chromaFormatIdc == 3) {
        sequence.separateColourPlane = reader.Flag();
    }
    const std::uint32_t lumaDepth = reader.UnsignedExpGolomb();   // bit_depth_luma_minus8
    const std::uint32_t chromaDepth = reader.UnsignedExpGolomb(); // bit_depth_chroma_minus8
    if (lumaDepth > 6 || chromaDepth > 6) {
        return "has a bit depth above 14";
    }
    sequence.bitDepthLuma = lumaDepth + 8;
    sequence.bitDepthChroma = chromaDepth + 8;
    reader.Flag();       // qpprime_y_zero_transform_bypass_flag
    if (reader.Flag()) { // seq_scaling_matrix_present_flag
        // 4:4:4 has 8x8 lists for Cb and Cr too, four more than the other formats. The first six
        // lists have 16 entries and the rest 64.
        const int lists = sequence.chromaFormatIdc == 3 ? 12 : 8;
        for (int i = 0; i < lists; ++i) {
            if (reader.Flag() && !SkipScalingList(reader, i < 6 ? 16 : 64)) {
                return "has a scaling list delta out of range";
            }
        }
    }
    return nullptr;
}

// Reads the fields that belong to the type the stream chose; type 2 has none. Fields of the other
// types keep their defaults.
const char* ReadPictureOrderCount(BitReader& reader, H264Sequence& sequence)
{
    sequence.picOrderCntType = reader.UnsignedExpGolomb();
    if (sequence.picOrderCntType == 0) {
        const std::uint32_t lsbMinus4 = reader.UnsignedExpGolomb();
        if (lsbMinus4 > 12) {
            return "has log2_max_pic_order_cnt_lsb_minus4 above 12";
        }
        // At most 12 + 4 = 16 bits; ParseSliceHeader reads pic_order_cnt_lsb with this width.
        sequence.log2MaxPicOrderCntLsb = lsbMinus4 + 4;
    } else if (sequence.picOrderCntType == 1) {
        // se(v) of a code below 2^32 - 1 lies within 32 signed bits.
        sequence.deltaPicOrderAlwaysZero = reader.Flag();
        sequence.offsetForNonRefPic = static_cast<std::int32_t>(reader.SignedExpGolomb());
        sequence.offsetForTopToBottomField = static_cast<std::int32_t>(reader.SignedExpGolomb());
        const std::uint32_t cycle = reader.UnsignedExpGolomb();
        // Bounds the writes into offsetForRefFrame, which has 255 entries.
        if (cycle > sequence.offsetForRefFrame.size()) {
            return "has more than 255 reference frames in its picture order count cycle";
        }
        sequence.numRefFramesInPicOrderCntCycle = cycle;
        // Stopping on exhausted input is not reported here: null is returned, and the caller's
        // check after vui_parameters_present_flag reports the cut.
        for (std::uint32_t i = 0; i < cycle && !reader.Exhausted(); ++i) {
            sequence.offsetForRefFrame[i] = static_cast<std::int32_t>(reader.SignedExpGolomb());
        }
    } else if (sequence.picOrderCntType > 2) {
        return "has a pic_order_cnt_type above 2";
    }
    return nullptr;
}

// hrd_parameters(); false when it cannot be read whole.
bool SkipHrdParameters(BitReader& reader)
{
    const std::uint32_t cpbCount = reader.UnsignedExpGolomb() + 1;
    if (cpbCount > MaximumCpbCount) {
        return false;
    }
    reader.Bits(8); // bit_rate_scale, cpb_size_scale
    for (std::uint32_t i = 0; i < cpbCount; ++i) {
        reader.UnsignedExpGolomb(); // bit_rate_value_minus1
        reader.UnsignedExpGolomb(); // cpb_size_value_minus1
        reader.Flag();              // cbr_flag
    }
    reader.Bits(20); // the lengths of four delay and offset fields
    return !reader.Exhausted();
}

// vui_parameters(): the timing and the bitstream restriction, each kept only
// when it was read whole and holds usable values.
void ReadVui(BitReader& reader, H264Sequence& sequence)
{
    SkipVuiPictureFields(reader);
    if (reader.Flag()) { // timing_info_present_flag
        H264Timing timing;
        timing.numUnitsInTick = reader.Bits(32);
        timing.timeScale = reader.Bits(32);
        timing.fixedFrameRate = reader.Flag();
        // Timing that is cut off or holds a zero is dropped, yet reading goes on, since its bits
        // were consumed either way.
        if (!reader.Exhausted() && timing.numUnitsInTick != 0 && timing.timeScale != 0) {
            sequence.timing = timing;
        }
    }
    const bool nalHrd = reader.Flag();
    // After an HRD that could not be read whole the position of the next field is unknown, so the
    // rest is given up. Timing stored above stays.
    if (nalHrd && !SkipHrdParameters(reader)) {
        return;
    }
    const bool vclHrd = reader.Flag();
    if (vclHrd && !SkipHrdParameters(reader)) {
        return;
    }
    if (nalHrd || vclHrd) {
        reader.Flag(); // low_delay_hrd_flag
    }
    reader.Flag();       // pic_struct_present_flag
    if (reader.Flag()) { // bitstream_restriction_flag
        reader.Flag();   // motion_vectors_over_pic_boundaries_flag
        for (int i = 0; i < 4; ++i) {
            reader.UnsignedExpGolomb(); // max_bytes_per_pic_denom, max_bits_per_mb_denom, log2 mv lengths
        }
        H264BitstreamRestriction restriction;
        restriction.maxNumReorderFrames = reader.UnsignedExpGolomb();
        restriction.maxDecFrameBuffering = reader.UnsignedExpGolomb();
        // Frames waiting for output have to fit in the buffer: 2 reordered with 4 held is kept, 3
        // with 2 is dropped.
        if (!reader.Exhausted() && restriction.maxDecFrameBuffering <= MaximumDpbFrames &&
            restriction.maxNumReorderFrames <= restriction.maxDecFrameBuffering) {
            sequence.bitstreamRestriction = restriction;
        }
    }
}

} // namespace

// When a value is out of range, the reader is asked whether the input ran out, because a value
// read past the end means nothing. The answer is then CutShort and not a misleading range error.
const char* ParseSequenceParameterSet(std::span<const std::uint8_t> nalUnit, H264Sequence& sequence)
{
    if (nalUnit.empty() || NalUnitTypeOf(nalUnit[0]) != NalUnitType::SequenceParameterSet) {
        return "is not a sequence parameter set NAL unit";
    }
    BitReader reader(nalUnit.subspan(1), BitReader::Mode::NalUnit);
    H264Sequence parsed;
    parsed.profileIdc = static_cast<std::uint8_t>(reader.Bits(8));
    parsed.constraintFlags = static_cast<std::uint8_t>(reader.Bits(8));
    parsed.levelIdc = static_cast<std::uint8_t>(reader.Bits(8));
    parsed.seqParameterSetId = reader.UnsignedExpGolomb();
    if (parsed.seqParameterSetId > 31) {
        return reader.Exhausted() ? CutShort : "has a seq_parameter_set_id above 31";
    }
    // Other profiles do not carry these fields and keep the defaults, 4:2:0 with 8 bits.
    if (std::find(HighProfiles.begin(), HighProfiles.end(), parsed.profileIdc) != HighProfiles.end()) {
        if (const char* problem = ReadChromaAndScaling(reader, parsed)) {
            return reader.Exhausted() ? CutShort : problem;
        }
    }
    const std::uint32_t frameNumMinus4 = reader.UnsignedExpGolomb();
    if (frameNumMinus4 > 12) {
        return reader.Exhausted() ? CutShort : "has log2_max_frame_num_minus4 above 12";
    }
    parsed.log2MaxFrameNum = frameNumMinus4 + 4;
    if (const char* problem = ReadPictureOrderCount(reader, parsed)) {
        return reader.Exhausted() ? CutShort : problem;
    }
    parsed.maxNumRefFrames = reader.UnsignedExpGolomb();
    parsed.gapsInFrameNumValueAllowed = reader.Flag();
    // Widened before 1 is added, so the sum cannot wrap.
    const std::uint64_t widthInMacroblocks = std::uint64_t{reader.UnsignedExpGolomb()} + 1;
    const std::uint64_t heightInMapUnits = std::uint64_t{reader.UnsignedExpGolomb()} + 1;
    parsed.frameMbsOnly = reader.Flag();
    if (!parsed.frameMbsOnly) {
        parsed.mbAdaptiveFrameField = reader.Flag();
    }
    reader.Flag();              // direct_8x8_inference_flag
    std::uint64_t crop[4] = {}; // left, right, top, bottom
    if (reader.Flag()) {
        for (std::uint64_t& offset : crop) {
            offset = reader.UnsignedExpGolomb();
        }
    }
    const bool vuiPresent = reader.Flag();
    // The VUI is not read yet, so a cut inside it passes this check and costs only VUI values.
    if (reader.Exhausted()) {
        return CutShort;
    }

    // When frameMbsOnly is false a map unit covers two macroblock rows: 34 units are 68 rows.
    const std::uint64_t heightInMacroblocks = (parsed.frameMbsOnly ? 1 : 2) * heightInMapUnits;
    if (widthInMacroblocks * heightInMacroblocks > MaximumFrameMacroblocks) {
        return "gives a frame larger than any level allows";
    }
    // Cropping counts in chroma samples, and in field lines for field coding.
    const std::uint32_t chromaArrayType = parsed.separateColourPlane ? 0 : parsed.chromaFormatIdc;
    // Monochrome and separately coded planes have no subsampled chroma to align with, so they crop
    // in single samples.
    const std::uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const std::uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
    const std::uint64_t cropUnitX = subWidth;
    // In 4:2:0 with frameMbsOnly set the unit is 2 lines. A 1080-line picture codes 68 macroblock
    // rows, 1088 lines, and a bottom offset of 4 removes 2 * 4 = 8.
    const std::uint64_t cropUnitY = subHeight * (parsed.frameMbsOnly ? 1 : 2);
    const std::uint64_t codedWidth = widthInMacroblocks * 16;
    const std::uint64_t codedHeight = heightInMacroblocks * 16;
    const std::uint64_t cropX = cropUnitX * (crop[0] + crop[1]);
    const std::uint64_t cropY = cropUnitY * (crop[2] + crop[3]);
    // Also keeps the subtractions below from wrapping; equality is refused because it would leave
    // no samples.
    if (cropX >= codedWidth || cropY >= codedHeight) {
        return "crops the whole picture away";
    }
    parsed.width = static_cast<std::uint32_t>(codedWidth - cropX);
    parsed.height = static_cast<std::uint32_t>(codedHeight - cropY);
    if (vuiPresent) {
        ReadVui(reader, parsed);
    }
    sequence = parsed;
    return nullptr;
}

} // namespace orvelle

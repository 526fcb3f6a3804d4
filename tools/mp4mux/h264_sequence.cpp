/*
 * Reads an H.264 sequence parameter set to find the profile, the level, the chroma format and the
 * visible picture size. The fields have variable lengths and no index, so even unwanted ones must
 * be read, in order, to reach the size near the end. ParseSequenceParameterSet drives one
 * BitReader through the helpers, which move it forward and return null or a problem text. Running
 * out of data takes precedence over such a problem, since a value read past the end says nothing
 * about the stream.
 */
#include "tools/mp4mux/h264_sequence.h"

#include "tools/mp4mux/bit_reader.h"

#include <algorithm>
#include <array>

namespace orvelle {
namespace {

constexpr uint8_t kSequenceParameterSetType = 7;
constexpr const char* kCutShort = "is cut short (truncated NAL unit)";

// The profiles whose SPS carries chroma format, bit depths and scaling lists.
constexpr std::array<uint8_t, 13> kHighProfiles = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

// The largest frame any level allows, in macroblocks (levels 6 to 6.2).
constexpr uint64_t kMaximumFrameMacroblocks = 139264;

// Reads past one scaling list without keeping it. The scales still have to be followed, because
// their values decide how many deltas are present.
bool SkipScalingList(BitReader& reader, int size)
{
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size; ++j) {
        // Once a scale comes out as 0, no more deltas follow and the rest of the list repeats the
        // last one. A first delta of -8 takes 8 to 0, so a list of 16 entries then holds just that
        // one delta.
        if (nextScale != 0) {
            const int64_t delta = reader.SignedExpGolomb();
            if (delta < -128 || delta > 127) {
                return false;
            }
            // Adding 256 keeps the sum from going negative before the remainder is taken: 8 with a
            // delta of -20 gives 244.
            nextScale = static_cast<int>((lastScale + delta + 256) % 256);
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
    return true;
}

// chroma_format_idc and what follows it in the high profiles.
const char* ReadChromaAndScaling(BitReader& reader, H264Sequence& sequence, bool& separateColourPlanes)
{
    sequence.chromaFormatIdc = reader.UnsignedExpGolomb();
    if (sequence.chromaFormatIdc > 3) {
        return "has a chroma_format_idc above 3";
    }
    if (sequence.chromaFormatIdc == 3) {
        separateColourPlanes = reader.Flag();
    }
    const uint32_t lumaDepth = reader.UnsignedExpGolomb();   // bit_depth_luma_minus8
    const uint32_t chromaDepth = reader.UnsignedExpGolomb(); // bit_depth_chroma_minus8
    // The fields hold the depth minus 8, so 6 stands for 14 bits.
    if (lumaDepth > 6 || chromaDepth > 6) {
        return "has a bit depth above 14";
    }
    reader.Flag();       // qpprime_y_zero_transform_bypass_flag
    if (reader.Flag()) { // seq_scaling_matrix_present_flag
        // The first six lists are for 4x4 blocks with 16 entries, the others for 8x8 blocks with
        // 64. Only 4:4:4 carries all twelve.
        const int lists = sequence.chromaFormatIdc == 3 ? 12 : 8;
        for (int i = 0; i < lists; ++i) {
            if (reader.Flag() && !SkipScalingList(reader, i < 6 ? 16 : 64)) {
                return "has a scaling list delta out of range";
            }
        }
    }
    return nullptr;
}

// Moves the reader past the picture order count fields, whose layout depends on the type. Type 2
// has no further fields, so it needs no branch.
const char* SkipPictureOrderCount(BitReader& reader)
{
    const uint32_t type = reader.UnsignedExpGolomb();
    if (type == 0) {
        if (reader.UnsignedExpGolomb() > 12) { // log2_max_pic_order_cnt_lsb_minus4
            return "has log2_max_pic_order_cnt_lsb_minus4 above 12";
        }
    } else if (type == 1) {
        reader.Flag();            // delta_pic_order_always_zero_flag
        reader.SignedExpGolomb(); // offset_for_non_ref_pic
        reader.SignedExpGolomb(); // offset_for_top_to_bottom_field
        const uint32_t cycle = reader.UnsignedExpGolomb();
        if (cycle > 255) {
            return "has more than 255 reference frames in its picture order count cycle";
        }
        // The exhaustion test ends the loop early on truncated data; the caller then reports the
        // unit as cut short.
        for (uint32_t i = 0; i < cycle && !reader.Exhausted(); ++i) {
            reader.SignedExpGolomb(); // offset_for_ref_frame
        }
    } else if (type > 2) {
        return "has a pic_order_cnt_type above 2";
    }
    return nullptr;
}

} // namespace

// Returns null on success, otherwise a phrase for the caller to put after the name of the stream.
// The result is built in a local copy, so the caller's sequence is unchanged after a problem.
const char* ParseSequenceParameterSet(std::span<const uint8_t> nalUnit, H264Sequence& sequence)
{
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7.
    if (nalUnit.empty() || (nalUnit[0] & 0x1F) != kSequenceParameterSetType) {
        return "is not a sequence parameter set NAL unit";
    }
    BitReader reader(nalUnit.subspan(1), BitReader::Mode::NalUnit);
    H264Sequence parsed;
    parsed.profileIdc = static_cast<uint8_t>(reader.Bits(8));
    parsed.constraintFlags = static_cast<uint8_t>(reader.Bits(8));
    parsed.levelIdc = static_cast<uint8_t>(reader.Bits(8));
    if (reader.UnsignedExpGolomb() > 31) {
        return reader.Exhausted() ? kCutShort : "has a seq_parameter_set_id above 31";
    }
    bool separateColourPlanes = false;
    if (std::find(kHighProfiles.begin(), kHighProfiles.end(), parsed.profileIdc) != kHighProfiles.end()) {
        if (const char* problem = ReadChromaAndScaling(reader, parsed, separateColourPlanes)) {
            return reader.Exhausted() ? kCutShort : problem;
        }
    }
    if (reader.UnsignedExpGolomb() > 12) { // log2_max_frame_num_minus4
        return reader.Exhausted() ? kCutShort : "has log2_max_frame_num_minus4 above 12";
    }
    if (const char* problem = SkipPictureOrderCount(reader)) {
        return reader.Exhausted() ? kCutShort : problem;
    }
    reader.UnsignedExpGolomb(); // max_num_ref_frames
    reader.Flag();              // gaps_in_frame_num_value_allowed_flag
    // Widened before the 1 is added, so the largest 32-bit value cannot wrap to 0.
    const uint64_t widthInMacroblocks = uint64_t{reader.UnsignedExpGolomb()} + 1;
    const uint64_t heightInMapUnits = uint64_t{reader.UnsignedExpGolomb()} + 1;
    parsed.frameMbsOnly = reader.Flag();
    if (!parsed.frameMbsOnly) {
        reader.Flag(); // mb_adaptive_frame_field_flag
    }
    reader.Flag();         // direct_8x8_inference_flag
    uint64_t crop[4] = {}; // left, right, top, bottom
    if (reader.Flag()) {
        for (uint64_t& offset : crop) {
            offset = reader.UnsignedExpGolomb();
        }
    }
    // One check covers all reads since the previous one, and it must come before the sizes are
    // used.
    if (reader.Exhausted()) {
        return kCutShort;
    }

    // Without frame_mbs_only a map unit spans two macroblock rows: 34 units give 68 rows, or 1088
    // lines.
    const uint64_t heightInMacroblocks = (parsed.frameMbsOnly ? 1 : 2) * heightInMapUnits;
    if (widthInMacroblocks * heightInMacroblocks > kMaximumFrameMacroblocks) {
        return "gives a frame larger than any level allows";
    }
    // Cropping counts in chroma samples, and in field lines for field coding.
    const uint32_t chromaArrayType = separateColourPlanes ? 0 : parsed.chromaFormatIdc;
    // For progressive 4:2:0 both crop units are 2, so 1088 coded lines with a bottom offset of 4
    // leave 1080. Field coding doubles the vertical unit to 4, and an offset of 2 does the same.
    // Separately coded colour planes count in single samples.
    const uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
    const uint64_t cropUnitX = subWidth;
    const uint64_t cropUnitY = subHeight * (parsed.frameMbsOnly ? 1 : 2);
    const uint64_t codedWidth = widthInMacroblocks * 16;
    const uint64_t codedHeight = heightInMacroblocks * 16;
    const uint64_t cropX = cropUnitX * (crop[0] + crop[1]);
    const uint64_t cropY = cropUnitY * (crop[2] + crop[3]);
    // Refusing equality as well keeps the subtractions below from wrapping and leaves at least one
    // sample in each direction.
    if (cropX >= codedWidth || cropY >= codedHeight) {
        return "crops the whole picture away";
    }
    parsed.width = static_cast<uint32_t>(codedWidth - cropX);
    parsed.height = static_cast<uint32_t>(codedHeight - cropY);
    sequence = parsed;
    return nullptr;
}

} // namespace orvelle

/*
 * Reads a picture parameter set bit by bit, in the order of the syntax, into a local copy that
 * reaches the caller only once the whole parse has succeeded. Many fields have variable lengths,
 * so even those that are not kept must be read to find where the next one starts. When a value is
 * out of range, the reader is first asked whether the data ran out, so that a truncated set is
 * reported as cut short and not as a bad value.
 */
#include "core/h264/picture_parameter_set.h"

#include "core/h264/nal_unit_type.h"
#include "core/h264/parser_answers.h"
#include "core/nal/bit_reader.h"

#include <bit>

namespace orvelle {
namespace {

using h264_parsing::CutShort;
using h264_parsing::MaximumReferenceIndices;
using h264_parsing::TooManyReferenceIndices;

constexpr std::uint32_t MaximumSliceGroups = 8;

enum class SliceGroupMapType : std::uint32_t {
    Interleaved = 0,
    Dispersed = 1,
    Foreground = 2,
    BoxOut = 3,
    RasterScan = 4,
    Wipe = 5,
    Explicit = 6,
};

// The slice group map that follows num_slice_groups_minus1 when there is
// more than one group; none of it is kept.
const char* SkipSliceGroupMap(BitReader& reader, std::uint32_t groups)
{
    const std::uint32_t mapType = reader.UnsignedExpGolomb();
    switch (static_cast<SliceGroupMapType>(mapType)) {
    case SliceGroupMapType::Interleaved:
        for (std::uint32_t group = 0; group < groups; ++group) {
            reader.UnsignedExpGolomb(); // run_length_minus1
        }
        return nullptr;
    case SliceGroupMapType::Dispersed:
        return nullptr;
    case SliceGroupMapType::Foreground:
        // The last group takes what the rectangles leave and has none of its own: 3 groups give 2
        // pairs of corners.
        for (std::uint32_t group = 0; group + 1 < groups; ++group) {
            reader.UnsignedExpGolomb(); // top_left
            reader.UnsignedExpGolomb(); // bottom_right
        }
        return nullptr;
    case SliceGroupMapType::BoxOut:
    case SliceGroupMapType::RasterScan:
    case SliceGroupMapType::Wipe:
        reader.Flag();              // slice_group_change_direction_flag
        reader.UnsignedExpGolomb(); // slice_group_change_rate_minus1
        return nullptr;
    case SliceGroupMapType::Explicit: {
        // Widened before adding 1, so that the largest 32-bit value does not wrap to 0 map units.
        const std::uint64_t mapUnits = std::uint64_t{reader.UnsignedExpGolomb()} + 1;
        // 3 groups give bit_width(2) = 2 bits for an id, and 8 groups give bit_width(7) = 3.
        const int idBits = std::bit_width(groups - 1); // Ceil(Log2(groups)) for groups >= 2
        // Bounded by the input: every id takes at least one bit.
        for (std::uint64_t unit = 0; unit < mapUnits && !reader.Exhausted(); ++unit) {
            reader.Bits(idBits); // slice_group_id
        }
        return nullptr;
    }
    }
    return "has a slice_group_map_type above 6";
}

} // namespace

const char* ParsePictureParameterSet(std::span<const std::uint8_t> nalUnit, H264PictureParameters& picture)
{
    if (nalUnit.empty() || NalUnitTypeOf(nalUnit[0]) != NalUnitType::PictureParameterSet) {
        return "is not a picture parameter set NAL unit";
    }
    BitReader reader(nalUnit.subspan(1), BitReader::Mode::NalUnit);
    H264PictureParameters parsed;
    parsed.picParameterSetId = reader.UnsignedExpGolomb();
    if (parsed.picParameterSetId > 255) {
        return reader.Exhausted() ? CutShort : "has a pic_parameter_set_id above 255";
    }
    parsed.seqParameterSetId = reader.UnsignedExpGolomb();
    if (parsed.seqParameterSetId > 31) {
        return reader.Exhausted() ? CutShort : "has a seq_parameter_set_id above 31";
    }
    parsed.entropyCodingMode = reader.Flag();
    parsed.bottomFieldPicOrderInFramePresent = reader.Flag();
    const std::uint32_t groups = reader.UnsignedExpGolomb() + 1;
    if (groups > MaximumSliceGroups) {
        return reader.Exhausted() ? CutShort : "has more than 8 slice groups";
    }
    parsed.numSliceGroups = groups;
    // A set with a single group carries no map; reading one anyway would use up the bits of the
    // reference index counts.
    if (groups > 1) {
        if (const char* problem = SkipSliceGroupMap(reader, groups)) {
            return reader.Exhausted() ? CutShort : problem;
        }
    }
    parsed.numRefIdxL0DefaultActive = reader.UnsignedExpGolomb() + 1;
    parsed.numRefIdxL1DefaultActive = reader.UnsignedExpGolomb() + 1;
    if (parsed.numRefIdxL0DefaultActive > MaximumReferenceIndices ||
        parsed.numRefIdxL1DefaultActive > MaximumReferenceIndices) {
        return reader.Exhausted() ? CutShort : TooManyReferenceIndices;
    }
    parsed.weightedPred = reader.Flag();
    // Two bits hold 0 to 3, so 3 is the one value to refuse.
    parsed.weightedBipredIdc = reader.Bits(2);
    if (parsed.weightedBipredIdc > 2) {
        return reader.Exhausted() ? CutShort : "has a weighted_bipred_idc of 3";
    }
    // These five are read only to reach redundant_pic_cnt_present_flag behind them.
    reader.SignedExpGolomb(); // pic_init_qp_minus26
    reader.SignedExpGolomb(); // pic_init_qs_minus26
    reader.SignedExpGolomb(); // chroma_qp_index_offset
    reader.Flag();            // deblocking_filter_control_present_flag
    reader.Flag();            // constrained_intra_pred_flag
    parsed.redundantPicCntPresent = reader.Flag();
    // Catches data that ran out in reads without a range check, such as the flags. It must come
    // before the copy, or the caller's set would be overwritten with fields the data did not hold.
    if (reader.Exhausted()) {
        return CutShort;
    }
    picture = parsed;
    return nullptr;
}

} // namespace orvelle

/*
 * Reads a picture parameter set in coded order, keeping the ids and the flags that slice headers
 * need and reading past the rest to hold its place. Values go into a local copy, which reaches the
 * caller only after every check has passed.
 */
#include "core/h265/picture_parameter_set.h"

#include "core/h265/nal_unit_type.h"
#include "core/nal/bit_reader.h"
#include "core/nal/parser_answers.h"

namespace orvelle {
namespace {

constexpr std::uint32_t MaximumPictureSetId = 63;
constexpr std::uint32_t MaximumSequenceSetId = 15;
// num_ref_idx_l0/l1_default_active_minus1 are at most 14.
constexpr std::uint32_t MaximumReferenceIndexMinus1 = 14;

} // namespace

const char* ParsePictureParameterSet(std::span<const std::uint8_t> nalUnit, H265PictureParameters& picture)
{
    const auto header = ReadH265NalHeader(nalUnit);
    if (!header || header->type != H265NalUnitType::PictureParameterSet) {
        return "is not a picture parameter set NAL unit";
    }
    BitReader reader(nalUnit.subspan(H265NalHeaderBytes), BitReader::Mode::NalUnit);
    H265PictureParameters parsed;
    parsed.picParameterSetId = reader.UnsignedExpGolomb();
    parsed.seqParameterSetId = reader.UnsignedExpGolomb();
    parsed.dependentSliceSegmentsEnabled = reader.Flag();
    parsed.outputFlagPresent = reader.Flag();
    parsed.numExtraSliceHeaderBits = reader.Bits(3);
    reader.Bits(2); // sign_data_hiding_enabled_flag, cabac_init_present_flag
    // The two default reference counts are not stored; they are held only for the range check at
    // the end.
    const std::uint32_t referencesL0 = reader.UnsignedExpGolomb();
    const std::uint32_t referencesL1 = reader.UnsignedExpGolomb();
    reader.SignedExpGolomb();       // init_qp_minus26
    reader.Bits(2);                 // constrained_intra_pred_flag, transform_skip_enabled_flag
    // The depth is coded only when the flag is set, so reading it unconditionally would shift
    // every field after it.
    if (reader.Flag()) {            // cu_qp_delta_enabled_flag
        reader.UnsignedExpGolomb(); // diff_cu_qp_delta_depth
    }
    reader.SignedExpGolomb(); // pps_cb_qp_offset
    reader.SignedExpGolomb(); // pps_cr_qp_offset
    // pps_slice_chroma_qp_offsets_present_flag, weighted_pred_flag,
    // weighted_bipred_flag, transquant_bypass_enabled_flag
    reader.Bits(4);
    parsed.tilesEnabled = reader.Flag();
    parsed.entropyCodingSyncEnabled = reader.Flag();
    // This comes before the range checks so that a truncated unit is reported as cut short, not
    // blamed for a value that was never wholly there.
    if (reader.Exhausted()) {
        return nal_parsing::CutShort;
    }
    if (parsed.picParameterSetId > MaximumPictureSetId) {
        return "has a pps_pic_parameter_set_id above 63";
    }
    if (parsed.seqParameterSetId > MaximumSequenceSetId) {
        return "has a pps_seq_parameter_set_id above 15";
    }
    // Both values are coded minus one, so 14 stands for 15 entries and passes, while 15 is
    // refused.
    if (referencesL0 > MaximumReferenceIndexMinus1 || referencesL1 > MaximumReferenceIndexMinus1) {
        return "has more than 15 reference indices in a list";
    }
    picture = parsed;
    return nullptr;
}

} // namespace orvelle

/*
 * Reads an H.264 slice header up to the end of its reference marking, keeping what identifies and
 * orders the picture and skipping the rest. Skipped fields have to be parsed too, since a field's
 * position follows only from those before it. ParseSliceHeader reads through the picture order
 * count itself, with the parameter sets it finds by id supplying widths and conditions, then hands
 * a SliceContext to ReadToReferenceMarking, which calls the smaller helpers in stream order. These
 * may return null on input that ran out, so the exhaustion check after them is what reports a cut.
 */
#include "core/h264/slice_header.h"

#include "core/h264/parser_answers.h"
#include "core/nal/bit_reader.h"

namespace orvelle {
namespace {

using h264_parsing::CutShort;
using h264_parsing::MaximumReferenceIndices;
using h264_parsing::TooManyReferenceIndices;

// modification_of_pic_nums_idc and memory_management_control_operation values.
enum class ListModification : std::uint32_t {
    SubtractShortTerm = 0,
    AddShortTerm = 1,
    LongTerm = 2,
    End = 3,
};

// Operation 3 is followed by two values, 0 and 5 by none and the others by one;
// ReadReferenceMarking depends on this to find the next operation.
enum class MemoryManagement : std::uint32_t {
    End = 0,
    UnmarkShortTerm = 1,
    UnmarkLongTerm = 2,
    ShortTermToLongTerm = 3,
    LongTermIndexLimit = 4,
    UnmarkAll = 5,
    CurrentToLongTerm = 6,
};

// What the fields after the picture order count depend on.
struct SliceContext {
    // Refers to the sets that ParseSliceHeader looked up; the context lives only within that call.
    const H264Sequence& sequence;
    const H264PictureParameters& picture;
    SliceType type;
    bool idr;
    std::uint8_t nalRefIdc;
};

// P, SP and B slices predict from other pictures and so carry list sizes and list modifications.
bool Predicts(SliceType type)
{
    return type != SliceType::I && type != SliceType::SI;
}

// Steps over the modifications of one reference list; a B slice needs a call for each of its two
// lists.
const char* SkipListModification(BitReader& reader)
{
    if (!reader.Flag()) { // ref_pic_list_modification_flag_lX
        return nullptr;
    }
    // Bounded by the input: every operation takes at least one bit.
    while (!reader.Exhausted()) {
        // The enum has a fixed underlying type, so casting any code read is defined, and codes
        // above 3 land in default.
        switch (static_cast<ListModification>(reader.UnsignedExpGolomb())) {
        case ListModification::SubtractShortTerm:
        case ListModification::AddShortTerm:
            reader.UnsignedExpGolomb(); // abs_diff_pic_num_minus1
            break;
        case ListModification::LongTerm:
            reader.UnsignedExpGolomb(); // long_term_pic_num
            break;
        case ListModification::End:
            return nullptr;
        default:
            return "has a modification_of_pic_nums_idc above 3";
        }
    }
    // The input ran out before End; null is returned because ParseSliceHeader checks Exhausted
    // itself.
    return nullptr;
}

void SkipWeights(BitReader& reader, std::uint32_t references, bool chroma)
{
    for (std::uint32_t i = 0; i < references; ++i) {
        if (reader.Flag()) {          // luma_weight_lX_flag
            reader.SignedExpGolomb(); // luma_weight_lX
            reader.SignedExpGolomb(); // luma_offset_lX
        }
        // Without chroma the flag itself is missing from the stream, so the test of chroma has to
        // come first.
        if (chroma && reader.Flag()) { // chroma_weight_lX_flag
            for (int component = 0; component < 4; ++component) {
                reader.SignedExpGolomb(); // chroma_weight_lX and chroma_offset_lX of Cb and Cr
            }
        }
    }
}

const char* SkipPredWeightTable(BitReader& reader, const SliceContext& slice, std::uint32_t l0, std::uint32_t l1)
{
    // Separate colour planes are each coded like monochrome, so they have no chroma weights even
    // at chroma_format_idc 3.
    const bool chroma = !slice.sequence.separateColourPlane && slice.sequence.chromaFormatIdc != 0;
    if (reader.UnsignedExpGolomb() > 7) { // luma_log2_weight_denom
        return "has a luma_log2_weight_denom above 7";
    }
    if (chroma && reader.UnsignedExpGolomb() > 7) {
        return "has a chroma_log2_weight_denom above 7";
    }
    SkipWeights(reader, l0, chroma);
    if (slice.type == SliceType::B) {
        SkipWeights(reader, l1, chroma);
    }
    return nullptr;
}

// dec_ref_pic_marking(); `reset` tells whether it holds operation 5.
const char* ReadReferenceMarking(BitReader& reader, bool idr, bool& reset)
{
    // An IDR picture has two flags in place of the operation list, so reset stays as it was.
    if (idr) {
        reader.Flag(); // no_output_of_prior_pics_flag
        reader.Flag(); // long_term_reference_flag
        return nullptr;
    }
    if (!reader.Flag()) { // adaptive_ref_pic_marking_mode_flag
        return nullptr;
    }
    // Bounded by the input: every operation takes at least one bit.
    while (!reader.Exhausted()) {
        const auto operation = static_cast<MemoryManagement>(reader.UnsignedExpGolomb());
        switch (operation) {
        case MemoryManagement::End:
            return nullptr;
        case MemoryManagement::UnmarkShortTerm:
            reader.UnsignedExpGolomb(); // difference_of_pic_nums_minus1
            break;
        case MemoryManagement::UnmarkLongTerm:
            reader.UnsignedExpGolomb(); // long_term_pic_num
            break;
        case MemoryManagement::ShortTermToLongTerm:
            reader.UnsignedExpGolomb(); // difference_of_pic_nums_minus1
            reader.UnsignedExpGolomb(); // long_term_frame_idx
            break;
        case MemoryManagement::LongTermIndexLimit:
            reader.UnsignedExpGolomb(); // max_long_term_frame_idx_plus1
            break;
        case MemoryManagement::UnmarkAll:
            // Reading goes on, as further operations may follow and End has to be reached.
            reset = true;
            break;
        case MemoryManagement::CurrentToLongTerm:
            reader.UnsignedExpGolomb(); // long_term_frame_idx
            break;
        default:
            return "has a memory_management_control_operation above 6";
        }
    }
    return nullptr;
}

// From redundant_pic_cnt to the end of dec_ref_pic_marking.
const char* ReadToReferenceMarking(BitReader& reader, const SliceContext& slice, bool& reset)
{
    if (slice.picture.redundantPicCntPresent) {
        reader.UnsignedExpGolomb(); // redundant_pic_cnt
    }
    if (slice.type == SliceType::B) {
        reader.Flag(); // direct_spatial_mv_pred_flag
    }
    // The picture parameter set's counts hold unless the slice overrides them.
    std::uint32_t l0 = slice.picture.numRefIdxL0DefaultActive;
    std::uint32_t l1 = slice.picture.numRefIdxL1DefaultActive;
    if (Predicts(slice.type) && reader.Flag()) { // num_ref_idx_active_override_flag
        l0 = reader.UnsignedExpGolomb() + 1;
        if (slice.type == SliceType::B) {
            l1 = reader.UnsignedExpGolomb() + 1;
        }
    }
    // This also bounds the loops of SkipWeights, which run l0 and l1 times.
    if (l0 > MaximumReferenceIndices || l1 > MaximumReferenceIndices) {
        return TooManyReferenceIndices;
    }
    if (Predicts(slice.type)) {
        if (const char* problem = SkipListModification(reader)) {
            return problem;
        }
    }
    if (slice.type == SliceType::B) {
        if (const char* problem = SkipListModification(reader)) {
            return problem;
        }
    }
    // A weightedBipredIdc of 2 means weights derived from picture order counts, so no table is
    // coded; only 1 brings one.
    const bool weighted = (slice.picture.weightedPred && (slice.type == SliceType::P || slice.type == SliceType::SP)) ||
                          (slice.picture.weightedBipredIdc == 1 && slice.type == SliceType::B);
    if (weighted) {
        if (const char* problem = SkipPredWeightTable(reader, slice, l0, l1)) {
            return problem;
        }
    }
    // A nalRefIdc of 0 marks a picture that is not used for reference; its slices carry no
    // marking, and reset stays false.
    if (slice.nalRefIdc != 0) {
        return ReadReferenceMarking(reader, slice.idr, reset);
    }
    return nullptr;
}

} // namespace

const char* ParseSliceHeader(std::span<const std::uint8_t> nalUnit, const H264ParameterSets& sets,
                             H264SliceHeader& header)
{
    if (nalUnit.empty() || !HasSliceHeader(NalUnitTypeOf(nalUnit[0]))) {
        return "is not that of a slice NAL unit";
    }
    BitReader reader(nalUnit.subspan(1), BitReader::Mode::NalUnit);
    H264SliceHeader parsed;
    parsed.nalUnitType = NalUnitTypeOf(nalUnit[0]);
    parsed.nalRefIdc = NalReferenceIdcOf(nalUnit[0]);
    parsed.firstMbInSlice = reader.UnsignedExpGolomb();
    const std::uint32_t sliceType = reader.UnsignedExpGolomb();
    if (sliceType > 9) {
        return reader.Exhausted() ? CutShort : "has a slice_type above 9";
    }
    parsed.sliceType = static_cast<SliceType>(sliceType % 5);
    parsed.picParameterSetId = reader.UnsignedExpGolomb();
    // Checked before the lookup: an id cut short could name a wrong or absent set and hide the
    // real cause.
    if (reader.Exhausted()) {
        return CutShort;
    }
    const H264PictureParameters* picture = sets.Picture(parsed.picParameterSetId);
    if (picture == nullptr) {
        return "refers to a picture parameter set that the stream has not given";
    }
    // The slice names only its picture parameter set, which in turn names the sequence parameter
    // set.
    const H264Sequence* sequence = sets.Sequence(picture->seqParameterSetId);
    if (sequence == nullptr) {
        return "refers to a sequence parameter set that the stream has not given";
    }
    if (sequence->separateColourPlane) {
        parsed.colourPlaneId = reader.Bits(2);
        if (parsed.colourPlaneId > 2) {
            return reader.Exhausted() ? CutShort : "has a colour_plane_id of 3";
        }
    }
    // The width comes from the sequence, 4 to 16 bits, so both sets have to be found before this
    // point.
    parsed.frameNum = reader.Bits(static_cast<int>(sequence->log2MaxFrameNum));
    if (!sequence->frameMbsOnly) {
        parsed.fieldPic = reader.Flag();
        if (parsed.fieldPic) {
            parsed.bottomField = reader.Flag();
        }
    }
    if (parsed.IsIdr()) {
        parsed.idrPicId = reader.UnsignedExpGolomb();
    }
    // Only a frame has a second field whose count can differ, so a single field carries no bottom
    // delta.
    const bool bottomFieldDelta = picture->bottomFieldPicOrderInFramePresent && !parsed.fieldPic;
    // se(v) of a code below 2^32 - 1 lies within 32 signed bits.
    if (sequence->picOrderCntType == 0) {
        parsed.picOrderCntLsb = reader.Bits(static_cast<int>(sequence->log2MaxPicOrderCntLsb));
        if (bottomFieldDelta) {
            parsed.deltaPicOrderCntBottom = static_cast<std::int32_t>(reader.SignedExpGolomb());
        }
    } else if (sequence->picOrderCntType == 1 && !sequence->deltaPicOrderAlwaysZero) {
        parsed.deltaPicOrderCnt[0] = static_cast<std::int32_t>(reader.SignedExpGolomb());
        if (bottomFieldDelta) {
            parsed.deltaPicOrderCnt[1] = static_cast<std::int32_t>(reader.SignedExpGolomb());
        }
    }
    const SliceContext slice{*sequence, *picture, parsed.sliceType, parsed.IsIdr(), parsed.nalRefIdc};
    const char* problem = ReadToReferenceMarking(reader, slice, parsed.memoryManagementReset);
    // Asked before problem is looked at, as bits missing at the end can make a helper report a bad
    // value.
    if (reader.Exhausted()) {
        return CutShort;
    }
    if (problem != nullptr) {
        return problem;
    }
    header = parsed;
    return nullptr;
}

} // namespace orvelle

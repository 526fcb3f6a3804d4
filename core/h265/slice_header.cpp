/*
 * Reads the leading fields of a slice segment header, in bitstream order, into a local that
 * reaches the caller only on success. The PPS id read near the front selects the PPS and, through
 * it, the SPS; their values decide which later fields are present and how wide they are. Range
 * complaints are made only while the reader still has data, so a truncated unit is reported as
 * CutShort.
 */
#include "core/h265/slice_header.h"

#include "core/nal/bit_reader.h"

#include <bit>

namespace orvelle {
namespace {

using nal_parsing::CutShort;

constexpr std::uint32_t HighestSliceType = 2;

// Ceil(Log2(PicSizeInCtbsY)): the bits of slice_segment_address.
int AddressBits(std::uint32_t pictureCtbs)
{
    // Rounds the logarithm up: 1024 CTBs give bit_width(1023) = 10 bits, 1025 give bit_width(1024)
    // = 11. The early case also keeps a count of 0 from wrapping to the largest value.
    return pictureCtbs <= 1 ? 0 : static_cast<int>(std::bit_width(pictureCtbs - 1));
}

} // namespace

const char* ParseSliceSegmentHeader(std::span<const std::uint8_t> nalUnit, const H265ParameterSets& sets,
                                    H265SliceHeader& header)
{
    const auto nal = ReadH265NalHeader(nalUnit);
    if (!nal || !IsVcl(nal->type)) {
        return "is not in a slice segment NAL unit";
    }
    BitReader reader(nalUnit.subspan(H265NalHeaderBytes), BitReader::Mode::NalUnit);
    H265SliceHeader parsed;
    parsed.nalUnitType = nal->type;
    parsed.temporalId = nal->temporalId;
    parsed.firstSliceSegmentInPic = reader.Flag();
    if (IsIrap(nal->type)) {
        parsed.noOutputOfPriorPics = reader.Flag();
    }
    parsed.picParameterSetId = reader.UnsignedExpGolomb();
    // Tested before the lookup, so that an id read past the end is not reported as a missing
    // parameter set.
    if (reader.Exhausted()) {
        return CutShort;
    }
    const H265PictureParameters* picture = sets.Picture(parsed.picParameterSetId);
    const H265Sequence* sequence = picture ? sets.Sequence(picture->seqParameterSetId) : nullptr;
    if (sequence == nullptr) {
        return "refers to a parameter set that the stream has not given";
    }
    if (!parsed.firstSliceSegmentInPic) {
        if (picture->dependentSliceSegmentsEnabled) {
            parsed.dependentSliceSegment = reader.Flag();
        }
        parsed.sliceSegmentAddress = reader.Bits(AddressBits(sequence->picSizeInCtbs));
        // The field can code more than the picture holds: 1000 CTBs take 10 bits, which reach
        // 1023, so 1000 to 1023 are refused here.
        if (!reader.Exhausted() && parsed.sliceSegmentAddress >= sequence->picSizeInCtbs) {
            return "has a slice_segment_address beyond its picture";
        }
    }
    if (!parsed.dependentSliceSegment) {
        reader.Bits(static_cast<int>(picture->numExtraSliceHeaderBits)); // slice_reserved_flag
        const std::uint32_t sliceType = reader.UnsignedExpGolomb();
        if (!reader.Exhausted() && sliceType > HighestSliceType) {
            return "has a slice_type above 2";
        }
        // After a cut this may be no enumerator, but the Exhausted test below returns before the
        // value can leave the function.
        parsed.sliceType = static_cast<H265SliceType>(sliceType);
        if (picture->outputFlagPresent) {
            parsed.picOutput = reader.Flag();
        }
        if (sequence->separateColourPlane) {
            parsed.colourPlaneId = reader.Bits(2);
        }
        if (!IsIdr(nal->type)) {
            parsed.picOrderCntLsb = reader.Bits(static_cast<int>(sequence->log2MaxPicOrderCntLsb));
        }
    }
    if (reader.Exhausted()) {
        return CutShort;
    }
    header = parsed;
    return nullptr;
}

} // namespace orvelle

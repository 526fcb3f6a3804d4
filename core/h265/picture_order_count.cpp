/*
 * Rebuilds full picture order counts from the LSBs in slice headers, and separately tells which
 * RASL pictures to drop after a new start. Both classes share the StartsAnew test but keep their
 * own state, so each must be told of an end of sequence itself.
 */
#include "core/h265/picture_order_count.h"

namespace orvelle {
namespace {

// The pictures that begin decoding anew: NoRaslOutputFlag is 1.
bool StartsAnew(H265NalUnitType type, bool afterEndOrStart)
{
    return IsIrap(type) && (IsIdr(type) || IsBla(type) || afterEndOrStart);
}

} // namespace

const char* H265PictureOrderCounter::Count(const H265SliceHeader& slice, const H265Sequence& sequence,
                                           H265PictureOrder& order)
{
    if (!slice.firstSliceSegmentInPic) {
        return "begins with a slice segment that is not its first";
    }
    const std::int64_t maxLsb = std::int64_t{1} << sequence.log2MaxPicOrderCntLsb;
    const std::int64_t lsb = slice.picOrderCntLsb;
    const bool beginsPeriod = StartsAnew(slice.nalUnitType, startsAnew);
    std::int64_t msb = 0;
    if (!beginsPeriod) {
        // The LSBs wrap: a jump of half their range or more is a wrap.
        if (lsb < previousLsb && previousLsb - lsb >= maxLsb / 2) {
            // With 4 LSB bits maxLsb is 16: after LSB 14, an LSB of 2 is 12 lower, at least 8, so
            // with previousMsb 0 the count is 18, not 2.
            msb = previousMsb + maxLsb;
        } else if (lsb > previousLsb && lsb - previousLsb > maxLsb / 2) {
            msb = previousMsb - maxLsb;
        } else {
            msb = previousMsb;
        }
    }
    const H265NalUnitType type = slice.nalUnitType;
    if (slice.temporalId == 0 && !IsRasl(type) && !IsRadl(type) && !IsSubLayerNonReference(type)) {
        previousMsb = msb;
        previousLsb = lsb;
    }
    startsAnew = false;
    order = {msb + lsb, beginsPeriod};
    return nullptr;
}

bool H265UndecodableLeadingPictures::Skips(H265NalUnitType type, bool firstSliceSegmentInPic)
{
    if (IsIrap(type) && firstSliceSegmentInPic) {
        skipping = StartsAnew(type, startsAnew);
        startsAnew = false;
    }
    // The answer holds for the RASL pictures up to the next IRAP picture, which sets it afresh.
    return skipping && IsRasl(type);
}

} // namespace orvelle

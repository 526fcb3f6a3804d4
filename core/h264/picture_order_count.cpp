/*
 * Works out the order counts of a picture's fields, and of the picture itself, from its slice
 * header and SPS, by whichever of three methods the SPS names. The counter carries the last
 * reference picture's msb and lsb, and the last picture's frame number and offset, from one call
 * to the next, so pictures must be counted in decoding order. That state is written at the very
 * end, after the one failure that can be reported.
 */
#include "core/h264/picture_order_count.h"

#include <algorithm>

namespace orvelle {
namespace {

enum class PictureOrderCountType : std::uint32_t {
    LsbAndMsb = 0,
    ExpectedCycle = 1,
    FromFrameNum = 2,
};

enum class PictureStructure {
    Frame,
    TopField,
    BottomField,
};

PictureStructure StructureOf(const H264SliceHeader& slice)
{
    if (!slice.fieldPic) {
        return PictureStructure::Frame;
    }
    return slice.bottomField ? PictureStructure::BottomField : PictureStructure::TopField;
}

// Sums that a hostile SPS can drive past 64 bits: offset_for_ref_frame values
// of up to 2^31 each, times a cycle count that grows with the stream.
class CheckedCount {
public:
    explicit CheckedCount(std::int64_t value) : value(value) {}

    CheckedCount& Add(std::int64_t term)
    {
        // Once a step has overflowed, the short circuit leaves the value alone and the flag stays
        // set, so a chain of steps needs one check at its end. A copy takes the flag along.
        overflowed = overflowed || __builtin_add_overflow(value, term, &value);
        return *this;
    }
    CheckedCount& Multiply(std::int64_t factor)
    {
        overflowed = overflowed || __builtin_mul_overflow(value, factor, &value);
        return *this;
    }
    bool Overflowed() const { return overflowed; }
    std::int64_t Value() const { return value; }

private:
    std::int64_t value;
    bool overflowed = false;
};

// ExpectedDeltaPerPicOrderCntCycle, the expected count of the frame
// `absFrameNum` (counted from 1) and the offset of non-reference pictures.
CheckedCount ExpectedCount(const H264Sequence& sequence, std::int64_t absFrameNum, bool reference)
{
    CheckedCount expected(0);
    const std::uint32_t cycle = sequence.numRefFramesInPicOrderCntCycle;
    if (absFrameNum > 0) {
        std::int64_t deltaPerCycle = 0; // at most 255 offsets of 32 bits
        for (std::uint32_t i = 0; i < cycle; ++i) {
            deltaPerCycle += sequence.offsetForRefFrame[i];
        }
        // With offsets 2 and 4 in a cycle of 2, frame 4 lies one full cycle (6) in, at index 1, so
        // it is expected at 6 + 2 + 4 = 12. The cycle is not 0 here, because the caller passes
        // frame 0 for an empty one.
        const std::int64_t cycleCount = (absFrameNum - 1) / cycle;
        const auto frameInCycle = static_cast<std::uint32_t>((absFrameNum - 1) % cycle);
        expected = CheckedCount(cycleCount);
        expected.Multiply(deltaPerCycle);
        for (std::uint32_t i = 0; i <= frameInCycle; ++i) {
            expected.Add(sequence.offsetForRefFrame[i]);
        }
    }
    if (!reference) {
        expected.Add(sequence.offsetForNonRefPic);
    }
    return expected;
}

} // namespace

const char* PictureOrderCounter::Count(const H264SliceHeader& slice, const H264Sequence& sequence,
                                       H264PictureOrder& order)
{
    const bool idr = slice.IsIdr();
    const bool reference = slice.nalRefIdc != 0;
    const PictureStructure structure = StructureOf(slice);
    const auto maxFrameNum = std::int64_t{1} << sequence.log2MaxFrameNum;
    std::int64_t frameNumOffset = 0;
    // A frame number below the previous one means it has wrapped: with log2MaxFrameNum 4, going
    // from 15 to 0 adds 16 to the offset. An IDR picture starts again from 0.
    if (!idr) {
        frameNumOffset = previousFrameNumOffset + (previousFrameNum > slice.frameNum ? maxFrameNum : 0);
    }

    // Each count of the structure the picture has; a field's other one stays 0.
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    std::int64_t msb = 0;
    switch (static_cast<PictureOrderCountType>(sequence.picOrderCntType)) {
    case PictureOrderCountType::LsbAndMsb: {
        const auto maxLsb = std::int64_t{1} << sequence.log2MaxPicOrderCntLsb;
        const std::int64_t previousLsbHere = idr ? 0 : previousLsb;
        const std::int64_t previousMsbHere = idr ? 0 : previousMsb;
        const std::int64_t lsb = slice.picOrderCntLsb;
        msb = previousMsbHere;
        // The lsb is taken to have wrapped when it jumps by half its range or more. With maxLsb 16
        // and msb 0, going from 14 to 2 gives 16 + 2 = 18, while going from 2 to 14 steps back to
        // -16 + 14 = -2.
        if (lsb < previousLsbHere && previousLsbHere - lsb >= maxLsb / 2) {
            msb += maxLsb;
        } else if (lsb > previousLsbHere && lsb - previousLsbHere > maxLsb / 2) {
            msb -= maxLsb;
        }
        top = structure == PictureStructure::BottomField ? 0 : msb + lsb;
        bottom = structure == PictureStructure::Frame         ? top + slice.deltaPicOrderCntBottom
                 : structure == PictureStructure::BottomField ? msb + lsb
                                                              : 0;
        break;
    }
    case PictureOrderCountType::ExpectedCycle: {
        std::int64_t absFrameNum = sequence.numRefFramesInPicOrderCntCycle != 0 ? frameNumOffset + slice.frameNum : 0;
        // A non-reference picture is placed from the frame before it, and ExpectedCount then adds
        // its own offset.
        if (!reference && absFrameNum > 0) {
            --absFrameNum;
        }
        const CheckedCount expected = ExpectedCount(sequence, absFrameNum, reference);
        // `first` is the top count of a frame or top field and `second` a frame's bottom count.
        // `field` is for a lone bottom field, which has deltaPicOrderCnt[0] as its single delta.
        CheckedCount first = expected;
        first.Add(slice.deltaPicOrderCnt[0]);
        CheckedCount second = first;
        second.Add(sequence.offsetForTopToBottomField).Add(slice.deltaPicOrderCnt[1]);
        CheckedCount field = expected;
        field.Add(sequence.offsetForTopToBottomField).Add(slice.deltaPicOrderCnt[0]);
        // Leaving here changes neither `order` nor the counter's state.
        if (first.Overflowed() || second.Overflowed() || field.Overflowed()) {
            return "has a picture order count beyond 64 bits (from its SPS's offset_for_ref_frame values)";
        }
        top = structure == PictureStructure::BottomField ? 0 : first.Value();
        bottom = structure == PictureStructure::Frame         ? second.Value()
                 : structure == PictureStructure::BottomField ? field.Value()
                                                              : 0;
        break;
    }
    case PictureOrderCountType::FromFrameNum: {
        // Reference pictures get even counts and the others the odd count just below: at offset 0,
        // frame number 3 gives 6 or 5.
        const std::int64_t count = idr ? 0 : 2 * (frameNumOffset + slice.frameNum) - (reference ? 0 : 1);
        top = structure == PictureStructure::BottomField ? 0 : count;
        bottom = structure == PictureStructure::TopField ? 0 : count;
        break;
    }
    }

    // A lone field's other count is a placeholder 0, so the minimum is taken for frames alone.
    std::int64_t picture = structure == PictureStructure::Frame         ? std::min(top, bottom)
                           : structure == PictureStructure::BottomField ? bottom
                                                                        : top;
    const bool reset = slice.memoryManagementReset;
    // Taking the picture's count from both fields keeps the distance between them: 10 and 11
    // become 0 and 1.
    if (reset) {
        // The picture counts from 0 afterwards, and so do those after it.
        top = structure == PictureStructure::BottomField ? 0 : top - picture;
        bottom = structure == PictureStructure::TopField ? 0 : bottom - picture;
        picture = 0;
    }

    // The next lsb is compared with that of the last reference picture, so other pictures must
    // leave this pair as it is. After a reset the top count that remains stands in for the lsb:
    // fields at 11 and 10 leave 1.
    if (reference) {
        previousMsb = reset ? 0 : msb;
        previousLsb = reset ? (structure == PictureStructure::BottomField ? 0 : top) : slice.picOrderCntLsb;
    }
    // Unlike the pair above, these follow non-reference pictures too, since a wrap is judged
    // against the picture just before.
    previousFrameNumOffset = reset ? 0 : frameNumOffset;
    previousFrameNum = reset ? 0 : slice.frameNum;
    order = H264PictureOrder{top, bottom, picture, idr || reset};
    return nullptr;
}

} // namespace orvelle

// One stream's parameter sets, parsed as a reader parses them, and the
// slices of the picture-order tests: the kinds of picture a case strings
// together, written with the fields it varies.
#pragma once

#include "core/h264/parameter_sets.h"
#include "core/h264/picture_parameter_set.h"
#include "core/h264/slice_header.h"
#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace orvelle::test {

class SliceSource {
public:
    SliceSource(SpsFields spsFields, PpsFields ppsFields) : sps(std::move(spsFields)), pps(std::move(ppsFields))
    {
        H264Sequence sequence;
        H264PictureParameters picture;
        EXPECT_EQ(ParseSequenceParameterSet(SpsUnit(sps), sequence), nullptr);
        EXPECT_EQ(ParsePictureParameterSet(PpsUnit(pps), picture), nullptr);
        sets->Store(sequence);
        sets->Store(picture);
    }

    H264SliceHeader Parse(const SliceFields& slice) const
    {
        H264SliceHeader header;
        EXPECT_EQ(ParseSliceHeader(SliceUnit(slice, sps, pps), *sets, header), nullptr);
        return header;
    }
    const H264Sequence& Sequence() const { return *sets->Sequence(sps.id); }

private:
    SpsFields sps;
    PpsFields pps;
    std::unique_ptr<H264ParameterSets> sets = std::make_unique<H264ParameterSets>();
};

inline SliceFields Idr(std::uint32_t pocLsb = 0)
{
    return {.nalType = 5, .referenceIdc = 3, .sliceType = kSliceI, .pocLsb = pocLsb};
}
// `delta`: delta_pic_order_cnt[0], which only the cycle type reads.
inline SliceFields Reference(std::uint32_t frameNum, std::uint32_t pocLsb = 0, std::int32_t delta = 0)
{
    return {.referenceIdc = 2, .frameNum = frameNum, .pocLsb = pocLsb, .deltaPoc = {delta, 0}};
}
inline SliceFields NonReference(std::uint32_t frameNum, std::uint32_t pocLsb = 0, std::int32_t delta = 0)
{
    return {.referenceIdc = 0, .sliceType = kSliceB, .frameNum = frameNum, .pocLsb = pocLsb, .deltaPoc = {delta, 0}};
}
// A memory-management reset (operation 5) after the picture.
inline SliceFields Resetting(SliceFields slice)
{
    slice.memoryOperations = {5};
    return slice;
}
inline SliceFields Top(SliceFields slice)
{
    slice.fieldPic = true;
    return slice;
}
inline SliceFields Bottom(SliceFields slice)
{
    slice.fieldPic = true;
    slice.bottomField = true;
    return slice;
}

} // namespace orvelle::test

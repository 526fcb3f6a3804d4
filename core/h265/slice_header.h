// What the timeline needs from an HEVC slice segment header: whether it
// begins its picture, the parameter sets it refers to and its picture's
// picture order count LSBs.
#pragma once

#include "core/h265/nal_unit_type.h"
#include "core/h265/parameter_sets.h"
#include "core/nal/parser_answers.h"

#include <cstdint>
#include <span>

namespace orvelle {

enum class H265SliceType : std::uint8_t {
    B = 0,
    P = 1,
    I = 2,
};

// The fields up to slice_pic_order_cnt_lsb. Names follow the syntax
// elements; a field the segment does not carry keeps its default. A
// dependent slice segment carries none of those after its address (it takes
// them from the segment before it).
struct H265SliceHeader {
    H265NalUnitType nalUnitType = H265NalUnitType::TrailR;
    std::uint8_t temporalId = 0;
    bool firstSliceSegmentInPic = false;
    bool noOutputOfPriorPics = false;
    std::uint32_t picParameterSetId = 0;
    bool dependentSliceSegment = false;
    std::uint32_t sliceSegmentAddress = 0;
    H265SliceType sliceType = H265SliceType::I;
    bool picOutput = true;
    std::uint32_t colourPlaneId = 0;
    std::uint32_t picOrderCntLsb = 0; // 0 for IDR pictures, which do not code it
};

// Parses the slice segment header at the front of a VCL NAL unit (header
// onwards, start code removed) with the parameter sets it refers to. Returns
// null and fills `header`, or returns what is wrong, phrased to follow "the
// slice header", and leaves `header` alone.
const char* ParseSliceSegmentHeader(std::span<const std::uint8_t> nalUnit, const H265ParameterSets& sets,
                                    H265SliceHeader& header);

// What ParseSliceSegmentHeader returns for a NAL unit that ends inside the
// header: what a reader at the end of a cut stream may take for the cut.
inline constexpr const char* H265SliceHeaderCutShort = nal_parsing::CutShort;

} // namespace orvelle

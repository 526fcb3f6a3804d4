// What the timeline needs from an H.264 slice header: its place in the
// picture, its picture's frame number and picture order count fields, and
// whether its reference marking resets the decoder's memory.
#pragma once

#include "core/h264/nal_unit_type.h"
#include "core/h264/parameter_sets.h"
#include "core/h264/parser_answers.h"

#include <array>
#include <cstdint>
#include <span>

namespace orvelle {

// slice_type modulo 5 (values 5 to 9 say the same of every slice of the picture).
enum class SliceType : std::uint8_t {
    P = 0,
    B = 1,
    I = 2,
    SP = 3,
    SI = 4,
};

// The fields up to the picture order count, then what dec_ref_pic_marking
// says of memory_management_control_operation 5. Names follow the syntax
// elements; a field the slice does not carry keeps its default.
struct H264SliceHeader {
    NalUnitType nalUnitType = NalUnitType::NonIdrSlice;
    std::uint8_t nalRefIdc = 0;
    std::uint32_t firstMbInSlice = 0;
    SliceType sliceType = SliceType::P;
    std::uint32_t picParameterSetId = 0;
    std::uint32_t colourPlaneId = 0;
    std::uint32_t frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    std::uint32_t idrPicId = 0;
    std::uint32_t picOrderCntLsb = 0;
    std::int32_t deltaPicOrderCntBottom = 0;
    std::array<std::int32_t, 2> deltaPicOrderCnt{};
    // memory_management_control_operation 5 is among the marking's operations.
    bool memoryManagementReset = false;

    bool IsIdr() const { return nalUnitType == NalUnitType::IdrSlice; }
};

// Parses the slice header at the front of a slice NAL unit (header byte
// onwards, start code removed; types 1, 2 and 5) with the parameter sets it
// refers to. Returns null and fills `header`, or returns what is wrong,
// phrased to follow "the slice header", and leaves `header` alone. The
// header is read through dec_ref_pic_marking, so the NAL unit must hold
// that much of it.
const char* ParseSliceHeader(std::span<const std::uint8_t> nalUnit, const H264ParameterSets& sets,
                             H264SliceHeader& header);

// What ParseSliceHeader returns for a NAL unit that ends inside the header:
// what a reader at the end of a cut stream may take for the cut.
inline constexpr const char* SliceHeaderCutShort = h264_parsing::CutShort;

} // namespace orvelle

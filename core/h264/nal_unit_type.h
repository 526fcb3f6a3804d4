// The NAL unit types of H.264 (the low five bits of a NAL unit's header byte).
#pragma once

#include <cstdint>

namespace orvelle {

enum class NalUnitType : std::uint8_t {
    Unspecified = 0,
    NonIdrSlice = 1,
    SliceDataPartitionA = 2,
    SliceDataPartitionB = 3,
    SliceDataPartitionC = 4,
    IdrSlice = 5,
    SupplementalEnhancementInformation = 6,
    SequenceParameterSet = 7,
    PictureParameterSet = 8,
    AccessUnitDelimiter = 9,
    EndOfSequence = 10,
    EndOfStream = 11,
    FillerData = 12,
    SequenceParameterSetExtension = 13,
    Prefix = 14,
    SubsetSequenceParameterSet = 15,
    DepthParameterSet = 16,
    AuxiliarySlice = 19,
    SliceExtension = 20,
    DepthSliceExtension = 21,
};

inline constexpr NalUnitType NalUnitTypeOf(std::uint8_t headerByte)
{
    return static_cast<NalUnitType>(headerByte & 0x1F);
}

// nal_ref_idc: 0 for a NAL unit that no reference picture depends on.
inline constexpr std::uint8_t NalReferenceIdcOf(std::uint8_t headerByte)
{
    return static_cast<std::uint8_t>((headerByte >> 5) & 0x03);
}

// The types whose payload begins with a plain H.264 slice header (not the
// scalable or multiview extensions), which ParseSliceHeader reads.
inline constexpr bool HasSliceHeader(NalUnitType type)
{
    return type == NalUnitType::NonIdrSlice || type == NalUnitType::SliceDataPartitionA ||
           type == NalUnitType::IdrSlice;
}

} // namespace orvelle

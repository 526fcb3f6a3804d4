// The two-byte NAL unit header of HEVC and what its type says of the unit:
// parameter set, picture (VCL) and which kind of picture, and where an access
// unit begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

enum class H265NalUnitType : std::uint8_t {
    TrailN = 0,
    TrailR = 1,
    TsaN = 2,
    TsaR = 3,
    StsaN = 4,
    StsaR = 5,
    RadlN = 6,
    RadlR = 7,
    RaslN = 8,
    RaslR = 9,
    ReservedVclN14 = 14,
    BlaWithLeadingPictures = 16,
    BlaWithRadl = 17,
    BlaWithoutLeadingPictures = 18,
    IdrWithRadl = 19,
    IdrWithoutLeadingPictures = 20,
    Cra = 21,
    ReservedIrap23 = 23,
    ReservedVcl31 = 31,
    VideoParameterSet = 32,
    SequenceParameterSet = 33,
    PictureParameterSet = 34,
    AccessUnitDelimiter = 35,
    EndOfSequence = 36,
    EndOfBitstream = 37,
    FillerData = 38,
    PrefixSei = 39,
    SuffixSei = 40,
    ReservedPrefix41 = 41,
    ReservedPrefix44 = 44,
    Unspecified48 = 48,
    Unspecified55 = 55,
};

inline constexpr std::size_t H265NalHeaderBytes = 2;

struct H265NalHeader {
    H265NalUnitType type = H265NalUnitType::TrailN;
    std::uint8_t layerId = 0;    // nuh_layer_id
    std::uint8_t temporalId = 0; // nuh_temporal_id_plus1 minus 1
};

// The header at the front of a NAL unit (start code removed); none when the
// unit is shorter than its header, its forbidden_zero_bit is set or its
// nuh_temporal_id_plus1 is 0, which no HEVC unit has.
inline std::optional<H265NalHeader> ReadH265NalHeader(std::span<const std::uint8_t> unit)
{
    if (unit.size() < H265NalHeaderBytes || (unit[0] & 0x80) != 0 || (unit[1] & 0x07) == 0) {
        return std::nullopt;
    }
    return H265NalHeader{static_cast<H265NalUnitType>((unit[0] >> 1) & 0x3F),
                         static_cast<std::uint8_t>(((unit[0] & 0x01) << 5) | (unit[1] >> 3)),
                         static_cast<std::uint8_t>((unit[1] & 0x07) - 1)};
}

// The type alone, from the first header byte.
inline constexpr H265NalUnitType H265NalUnitTypeOf(std::uint8_t firstHeaderByte)
{
    return static_cast<H265NalUnitType>((firstHeaderByte >> 1) & 0x3F);
}

// A coded slice segment: a picture's data.
inline constexpr bool IsVcl(H265NalUnitType type)
{
    return type <= H265NalUnitType::ReservedVcl31;
}

// Intra random access point: IDR, CRA and BLA pictures (and the reserved
// types among them), where decoding can begin.
inline constexpr bool IsIrap(H265NalUnitType type)
{
    return type >= H265NalUnitType::BlaWithLeadingPictures && type <= H265NalUnitType::ReservedIrap23;
}

inline constexpr bool IsIdr(H265NalUnitType type)
{
    return type == H265NalUnitType::IdrWithRadl || type == H265NalUnitType::IdrWithoutLeadingPictures;
}

inline constexpr bool IsBla(H265NalUnitType type)
{
    return type >= H265NalUnitType::BlaWithLeadingPictures && type <= H265NalUnitType::BlaWithoutLeadingPictures;
}

// Random access skipped leading: a picture before its IRAP picture in output
// order that refers to pictures before that IRAP picture in decoding order.
inline constexpr bool IsRasl(H265NalUnitType type)
{
    return type == H265NalUnitType::RaslN || type == H265NalUnitType::RaslR;
}

inline constexpr bool IsRadl(H265NalUnitType type)
{
    return type == H265NalUnitType::RadlN || type == H265NalUnitType::RadlR;
}

// A sub-layer non-reference picture: no picture of its own sub-layer refers
// to it (the even types below the reserved 15).
inline constexpr bool IsSubLayerNonReference(H265NalUnitType type)
{
    return type <= H265NalUnitType::ReservedVclN14 && static_cast<std::uint8_t>(type) % 2 == 0;
}

inline constexpr bool IsParameterSet(H265NalUnitType type)
{
    return type >= H265NalUnitType::VideoParameterSet && type <= H265NalUnitType::PictureParameterSet;
}

// The non-VCL units that begin a new access unit when they follow a picture's
// slices: the delimiter, parameter sets, prefix SEI and the reserved and
// unspecified types that may lead a picture (41 to 44, 48 to 55). Suffix SEI,
// filler data and the ends of sequence and bitstream belong to the picture
// before them.
inline constexpr bool OpensAccessUnit(H265NalUnitType type)
{
    return (type >= H265NalUnitType::VideoParameterSet && type <= H265NalUnitType::AccessUnitDelimiter) ||
           type == H265NalUnitType::PrefixSei ||
           (type >= H265NalUnitType::ReservedPrefix41 && type <= H265NalUnitType::ReservedPrefix44) ||
           (type >= H265NalUnitType::Unspecified48 && type <= H265NalUnitType::Unspecified55);
}

} // namespace orvelle

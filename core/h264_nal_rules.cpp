#include "core/h264_nal_rules.h"

#include "core/h264/nal_unit_type.h"
#include "core/nal/bit_reader.h"

namespace orvelle {
namespace {

constexpr std::uint32_t SequenceSetIds = 32;
constexpr std::uint32_t PictureSetIds = 256;

} // namespace

NalUnitFacts H264NalRules::Classify(std::span<const BYTE> unit)
{
    const NalUnitType type = NalUnitTypeOf(unit[0]);
    switch (type) {
    case NalUnitType::SequenceParameterSet:
        return {.role = NalUnitRole::ParameterSet, .setKind = ParameterSetKind::Sequence};
    case NalUnitType::PictureParameterSet:
        return {.role = NalUnitRole::ParameterSet, .setKind = ParameterSetKind::Picture};
    default:
        if (HasSliceHeader(type)) {
            return {.role = NalUnitRole::Picture, .sync = type == NalUnitType::IdrSlice, .pictureData = true};
        }
        // Data partitions B and C belong to a picture that a slice header begins.
        return {.pictureData = type >= NalUnitType::NonIdrSlice && type <= NalUnitType::IdrSlice};
    }
}

// seq_parameter_set_id after the profile, constraint and level bytes of an
// SPS; pic_parameter_set_id first in a PPS.
std::optional<std::uint32_t> H264NalRules::ParameterSetId(ParameterSetKind kind, std::span<const BYTE> set) const
{
    const bool sequence = kind == ParameterSetKind::Sequence;
    BitReader reader(set.subspan(1), BitReader::Mode::NalUnit);
    if (sequence) {
        reader.Bits(24);
    }
    const std::uint32_t id = reader.UnsignedExpGolomb();
    if (reader.Exhausted() || id >= (sequence ? SequenceSetIds : PictureSetIds)) {
        return std::nullopt;
    }
    return id;
}

} // namespace orvelle

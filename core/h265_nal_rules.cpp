/*
 * Sorts HEVC NAL units into the roles the access-unit builder acts on: parameter sets by kind,
 * pictures and undecodable leading pictures, with default facts for the rest. Classify judges a
 * unit by its first byte and the first bit after its header, but also consults leadingPictures,
 * which lives on between calls, so units have to come in stream order.
 */
#include "core/h265_nal_rules.h"

#include "core/h265/nal_unit_type.h"
#include "core/h265/parameter_set_id.h"

namespace orvelle {

NalUnitFacts H265NalRules::Classify(std::span<const BYTE> unit)
{
    // A unit too short for its header is passed on as it is.
    if (unit.size() < H265NalHeaderBytes) {
        return {};
    }
    const H265NalUnitType type = H265NalUnitTypeOf(unit[0]);
    switch (type) {
    case H265NalUnitType::VideoParameterSet:
        return {.role = NalUnitRole::ParameterSet, .setKind = ParameterSetKind::Video};
    case H265NalUnitType::SequenceParameterSet:
        return {.role = NalUnitRole::ParameterSet, .setKind = ParameterSetKind::Sequence};
    case H265NalUnitType::PictureParameterSet:
        return {.role = NalUnitRole::ParameterSet, .setKind = ParameterSetKind::Picture};
    // Only leadingPictures needs to know; the unit itself gets default facts.
    case H265NalUnitType::EndOfSequence:
        leadingPictures.EndSequence();
        return {};
    default:
        break;
    }
    if (!IsVcl(type)) {
        return {};
    }
    // first_slice_segment_in_pic_flag is the first bit after the header.
    const bool firstSegment = unit.size() > H265NalHeaderBytes && (unit[H265NalHeaderBytes] & 0x80) != 0;
    // A slice unit that ends with its header has no such bit and counts as a later segment.
    if (leadingPictures.Skips(type, firstSegment)) {
        return {.role = NalUnitRole::UndecodablePicture, .pictureData = true};
    }
    return {.role = NalUnitRole::Picture, .sync = IsIrap(type), .pictureData = true};
}

std::optional<std::uint32_t> H265NalRules::ParameterSetId(ParameterSetKind, std::span<const BYTE> set) const
{
    return H265ParameterSetId(set);
}

} // namespace orvelle

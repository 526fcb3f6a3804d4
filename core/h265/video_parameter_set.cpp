/*
 * Checks the NAL unit type, then reads the VPS in bitstream order through its profile, tier and
 * level. Fields gather in a local that is copied out only at the end, so a failure at any step
 * leaves the caller's structure as it was.
 */
#include "core/h265/video_parameter_set.h"

#include "core/h265/nal_unit_type.h"
#include "core/nal/parser_answers.h"

namespace orvelle {
const char* ParseVideoParameterSet(std::span<const std::uint8_t> nalUnit, H265VideoParameters& video)
{
    const auto header = ReadH265NalHeader(nalUnit);
    if (!header || header->type != H265NalUnitType::VideoParameterSet) {
        return "is not a video parameter set NAL unit";
    }
    BitReader reader(nalUnit.subspan(H265NalHeaderBytes), BitReader::Mode::NalUnit);
    H265VideoParameters parsed;
    parsed.videoParameterSetId = reader.Bits(4);
    reader.Bits(2 + 6); // vps_base_layer_internal_flag, vps_base_layer_available_flag, vps_max_layers_minus1
    parsed.maxSubLayers = reader.Bits(3) + 1;
    parsed.temporalIdNesting = reader.Flag();
    reader.Bits(16); // vps_reserved_0xffff_16bits
    // False covers two cases, told apart by the reader: it ran out of bits, or the 3-bit count,
    // which can code 7, was too high.
    if (!ReadProfileTierLevel(reader, parsed.maxSubLayers - 1, parsed.profile)) {
        return reader.Exhausted() ? nal_parsing::CutShort : "has vps_max_sub_layers_minus1 above 6";
    }
    if (reader.Exhausted()) {
        return nal_parsing::CutShort;
    }
    video = parsed;
    return nullptr;
}

} // namespace orvelle

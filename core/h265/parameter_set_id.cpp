/*
 * Finds the id of a VPS, SPS or PPS by reading only the bits in front of it. The unit type decides
 * where the id lies and which limit applies, and one check after the switch turns both a unit that
 * ran out and an id above its limit into no answer.
 */
#include "core/h265/parameter_set_id.h"

#include "core/h265/nal_unit_type.h"
#include "core/h265/profile_tier_level.h"
#include "core/nal/bit_reader.h"

namespace orvelle {
namespace {

constexpr std::uint32_t MaximumVideoSetId = 15;
constexpr std::uint32_t MaximumSequenceSetId = 15;
constexpr std::uint32_t MaximumPictureSetId = 63;

} // namespace

std::optional<std::uint32_t> H265ParameterSetId(std::span<const std::uint8_t> nalUnit)
{
    const auto header = ReadH265NalHeader(nalUnit);
    if (!header) {
        return std::nullopt;
    }
    BitReader reader(nalUnit.subspan(H265NalHeaderBytes), BitReader::Mode::NalUnit);
    std::uint32_t id = 0;
    std::uint32_t limit = 0;
    switch (header->type) {
    case H265NalUnitType::VideoParameterSet:
        id = reader.Bits(4);
        limit = MaximumVideoSetId;
        break;
    case H265NalUnitType::SequenceParameterSet: {
        reader.Bits(4); // sps_video_parameter_set_id
        const std::uint32_t maxSubLayersMinus1 = reader.Bits(3);
        reader.Flag(); // sps_temporal_id_nesting_flag
        H265ProfileTierLevel profile;
        // The SPS id comes after profile_tier_level(), whose length varies with the sub-layer
        // count, so the structure is read just to reach the id and then dropped.
        if (!ReadProfileTierLevel(reader, maxSubLayersMinus1, profile)) {
            return std::nullopt;
        }
        id = reader.UnsignedExpGolomb();
        limit = MaximumSequenceSetId;
        break;
    }
    case H265NalUnitType::PictureParameterSet:
        id = reader.UnsignedExpGolomb();
        limit = MaximumPictureSetId;
        break;
    default:
        return std::nullopt;
    }
    if (reader.Exhausted() || id > limit) {
        return std::nullopt;
    }
    return id;
}

} // namespace orvelle

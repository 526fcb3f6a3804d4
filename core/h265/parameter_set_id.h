// The id of an HEVC parameter set, read without parsing the rest of it: what
// tells an in-band set's place among those a decoder keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// vps_video_parameter_set_id, sps_seq_parameter_set_id or
// pps_pic_parameter_set_id of the VPS, SPS or PPS NAL unit (header onwards);
// none when the unit is no parameter set or the id cannot be read or is out
// of range.
std::optional<std::uint32_t> H265ParameterSetId(std::span<const std::uint8_t> nalUnit);

} // namespace orvelle

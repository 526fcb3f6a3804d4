// The video codings the muxer records, and the kinds of parameter sets they
// have: what the codec modules, the core and mp4mux all name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvelle {

enum class VideoCodec : std::uint8_t {
    H264,
    H265,
};

// In the order in which each kind refers to the one before it: a picture
// parameter set to a sequence parameter set, that to a video parameter set
// (HEVC's; H.264 has none).
enum class ParameterSetKind : std::uint8_t {
    Video,
    Sequence,
    Picture,
};

inline constexpr std::size_t ParameterSetKindCount = 3;

inline constexpr std::size_t IndexOf(ParameterSetKind kind)
{
    return static_cast<std::size_t>(kind);
}

} // namespace orvelle

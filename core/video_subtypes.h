// The video subtypes the muxer records, and the coding each carries.
#pragma once

#include "core/nal/video_codec.h"
#include "platform/dshow_types.h"

#include <optional>

namespace orvelle {

// Annex B byte streams (NAL units behind start codes): MEDIASUBTYPE_H264 for
// H.264, 'HEVC' and 'H265' for HEVC; none for any other subtype.
inline std::optional<VideoCodec> VideoCodecOf(const GUID& subtype)
{
    if (IsEqualGUID(subtype, MEDIASUBTYPE_H264)) {
        return VideoCodec::H264;
    }
    if (IsEqualGUID(subtype, MEDIASUBTYPE_HEVC) || IsEqualGUID(subtype, MEDIASUBTYPE_H265)) {
        return VideoCodec::H265;
    }
    return std::nullopt;
}

} // namespace orvelle

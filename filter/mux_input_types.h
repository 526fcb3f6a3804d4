// The media types the muxer's input pins connect with: H.264 or HEVC video
// and raw AAC audio, on either pin. Header-only so that stand-ins for the
// muxer in the tool's tests accept exactly what the muxer does.
#pragma once

#include "core/video_subtypes.h"
#include "core/video_tracks.h"
#include "platform/dshow_types.h"

namespace orvelle {

// What a pin carries; each kind feeds one converter and one track.
enum class MuxInputKind {
    None,
    Video,
    Audio
};

inline MuxInputKind MuxInputKindOf(const AM_MEDIA_TYPE& type)
{
    // HEVC only where the MP4 library can write its track.
    const std::optional<VideoCodec> codec = VideoCodecOf(type.subtype);
    if (IsEqualGUID(type.majortype, MEDIATYPE_Video) && codec &&
        (*codec != VideoCodec::H265 || H265TracksAvailable())) {
        return MuxInputKind::Video;
    }
    if (IsEqualGUID(type.majortype, MEDIATYPE_Audio) && IsEqualGUID(type.subtype, MEDIASUBTYPE_RAW_AAC1)) {
        return MuxInputKind::Audio;
    }
    return MuxInputKind::None;
}

inline bool IsMuxInputType(const AM_MEDIA_TYPE& type)
{
    return MuxInputKindOf(type) != MuxInputKind::None;
}

} // namespace orvelle

// The media types the muxer's input pins connect with: H.264 video and raw
// AAC audio, on either pin. Header-only so that stand-ins for the muxer in
// the tool's tests accept exactly what the muxer does.
#pragma once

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
    if (IsEqualGUID(type.majortype, MEDIATYPE_Video) && IsEqualGUID(type.subtype, MEDIASUBTYPE_H264)) {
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

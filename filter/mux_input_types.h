// The media types the muxer's input pins connect with: H.264 video and raw
// AAC audio, on either pin. Header-only so that stand-ins for the muxer in
// the tool's tests accept exactly what the muxer does.
#pragma once

#include "platform/dshow_types.h"

namespace orvelle {

inline bool IsMuxInputType(const AM_MEDIA_TYPE& type)
{
    const bool video = IsEqualGUID(type.majortype, MEDIATYPE_Video) && IsEqualGUID(type.subtype, MEDIASUBTYPE_H264);
    const bool audio = IsEqualGUID(type.majortype, MEDIATYPE_Audio) && IsEqualGUID(type.subtype, MEDIASUBTYPE_RAW_AAC1);
    return video || audio;
}

} // namespace orvelle

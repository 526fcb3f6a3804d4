// The media types the muxer's input pins connect with: the rows of the
// core's table of stream types, video or audio, on either pin. Header-only so
// that stand-ins for the muxer in the tool's tests accept exactly the types
// the muxer does.
#pragma once

#include "core/stream_types.h"
#include "platform/dshow_types.h"

namespace orvelle {

// What a pin carries; each kind feeds one converter and one track, whatever
// the subtype that names it.
enum class MuxInputKind {
    None,
    Video,
    Audio
};

inline MuxInputKind MuxInputKindOf(const AM_MEDIA_TYPE& type)
{
    const StreamType* row = FindStreamType(type.majortype, type.subtype);
    if (row == nullptr) {
        return MuxInputKind::None;
    }
    return KindOf(row->codec) == EntryKind::Video ? MuxInputKind::Video : MuxInputKind::Audio;
}

inline bool IsMuxInputType(const AM_MEDIA_TYPE& type)
{
    return MuxInputKindOf(type) != MuxInputKind::None;
}

} // namespace orvelle

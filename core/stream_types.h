// The stream types the muxer's pins take, as data: each major type and
// subtype with the codec its samples carry and how they carry its units.
// The pins, the sample intake and the module's registration all read this
// one table; a codec or a spelling of one is added here.
#pragma once

#include "core/mux_entry.h"
#include "platform/dshow_types.h"

#include <cstdint>
#include <iterator>

namespace orvelle {

// What the track is made of.
enum class StreamCodec : std::uint8_t {
    H264,
    H265,
    Aac,
};

// How a sample carries the codec's units.
enum class StreamPacking : std::uint8_t {
    // NAL units behind start codes.
    AnnexB,
    // NAL units behind big-endian lengths of MPEG2VIDEOINFO's dwFlags bytes
    // (1, 2 or 4), 4 when the format block says nothing.
    LengthPrefixed,
    // One raw AAC frame.
    RawAac,
    // ADTS frames, each behind its header.
    Adts,
    // Raw or ADTS, as the HEAACWAVEINFO's payload type says.
    HeAacPayload,
};

struct StreamType {
    const GUID* majorType;
    const GUID* subtype;
    StreamCodec codec;
    StreamPacking packing;
};

// 'H264', 'h264', 'X264' and 'x264' are one stream type by four names;
// 'HEVC' and 'H265' are one by two.
inline constexpr StreamType AcceptedStreamTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264, StreamCodec::H264, StreamPacking::AnnexB},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_h264, StreamCodec::H264, StreamPacking::AnnexB},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_X264, StreamCodec::H264, StreamPacking::AnnexB},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_x264, StreamCodec::H264, StreamPacking::AnnexB},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_AVC1, StreamCodec::H264, StreamPacking::LengthPrefixed},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_avc1, StreamCodec::H264, StreamPacking::LengthPrefixed},
#if ORVELLE_BUNDLED_MP4_LIBRARY
    // HEVC only where the MP4 library writes its tracks: an installed
    // libmp4v2 has no calls for them.
    {&MEDIATYPE_Video, &MEDIASUBTYPE_HEVC, StreamCodec::H265, StreamPacking::AnnexB},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H265, StreamCodec::H265, StreamPacking::AnnexB},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_hvc1, StreamCodec::H265, StreamPacking::LengthPrefixed},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_HVC1, StreamCodec::H265, StreamPacking::LengthPrefixed},
#endif
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1, StreamCodec::Aac, StreamPacking::RawAac},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_HEAAC, StreamCodec::Aac, StreamPacking::HeAacPayload},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_ADTS_AAC, StreamCodec::Aac, StreamPacking::Adts},
};

inline constexpr std::size_t AcceptedStreamTypeCount = std::size(AcceptedStreamTypes);

// The row for a subtype (the subtypes are unique across the table); null
// for one the pins do not take.
inline const StreamType* FindStreamType(const GUID& subtype)
{
    for (const StreamType& type : AcceptedStreamTypes) {
        if (IsEqualGUID(*type.subtype, subtype)) {
            return &type;
        }
    }
    return nullptr;
}

// The row for a major type and subtype; null unless both match one.
inline const StreamType* FindStreamType(const GUID& majorType, const GUID& subtype)
{
    const StreamType* type = FindStreamType(subtype);
    return type != nullptr && IsEqualGUID(*type->majorType, majorType) ? type : nullptr;
}

// The track kind of a codec: one connection and one track of each.
inline constexpr EntryKind KindOf(StreamCodec codec)
{
    return codec == StreamCodec::Aac ? EntryKind::Audio : EntryKind::Video;
}

// The coding of a video codec's NAL units.
inline constexpr VideoCodec VideoCodecOf(StreamCodec codec)
{
    return codec == StreamCodec::H265 ? VideoCodec::H265 : VideoCodec::H264;
}

} // namespace orvelle

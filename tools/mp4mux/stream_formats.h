// The media types that mp4mux's output pins offer the muxer: H.264 or HEVC
// video described by a VIDEOINFOHEADER, raw AAC described by a WAVEFORMATEX
// that carries the AudioSpecificConfig.
#pragma once

#include "framework/media_type_record.h"
#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/frame_rate.h"
#include "tools/mp4mux/video_stream_facts.h"

namespace orvelle {

// Fills `type` (emptied first) with MEDIATYPE_Video / MEDIASUBTYPE_H264 (or
// MEDIASUBTYPE_HEVC) / FORMAT_VideoInfo: the picture size from the stream's
// SPS, AvgTimePerFrame from the rate. E_OUTOFMEMORY when the format block
// cannot be had.
HRESULT MakeVideoType(const VideoStreamFacts& facts, FrameRate rate, MediaTypeRecord& type);

// Fills `type` (emptied first) with MEDIATYPE_Audio / MEDIASUBTYPE_RAW_AAC1 /
// FORMAT_WaveFormatEx: WAVE_FORMAT_RAW_AAC1, the sample rate and channels,
// and the AudioSpecificConfig as the extra bytes. E_OUTOFMEMORY when the
// format block cannot be had.
HRESULT MakeAudioType(const AacConfiguration& configuration, MediaTypeRecord& type);

} // namespace orvelle

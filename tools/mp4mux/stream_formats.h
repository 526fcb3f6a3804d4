// The media types that mp4mux's output pins offer the muxer: H.264 video
// described by a VIDEOINFOHEADER, raw AAC described by a WAVEFORMATEX that
// carries the AudioSpecificConfig.
#pragma once

#include "core/h264/sequence_parameter_set.h"
#include "framework/media_type_record.h"
#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/frame_rate.h"

namespace orvelle {

// Fills `type` (emptied first) with MEDIATYPE_Video / MEDIASUBTYPE_H264 /
// FORMAT_VideoInfo: the picture size from the SPS, AvgTimePerFrame from the
// rate. E_OUTOFMEMORY when the format block cannot be had.
HRESULT MakeVideoType(const H264Sequence& sequence, FrameRate rate, MediaTypeRecord& type);

// Fills `type` (emptied first) with MEDIATYPE_Audio / MEDIASUBTYPE_RAW_AAC1 /
// FORMAT_WaveFormatEx: WAVE_FORMAT_RAW_AAC1, the sample rate and channels,
// and the AudioSpecificConfig as the extra bytes. E_OUTOFMEMORY when the
// format block cannot be had.
HRESULT MakeAudioType(const AacConfiguration& configuration, MediaTypeRecord& type);

} // namespace orvelle

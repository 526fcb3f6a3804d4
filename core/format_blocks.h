// Reads a connection's format block, after checking that it is what its
// format type says and as long as that type needs.
#pragma once

#include "platform/dshow_types.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// The format block of a connection media type: formattype, cbFormat, pbFormat.
struct FormatBlock {
    GUID formatType = GUID_NULL;
    ULONG size = 0;
    const BYTE* bytes = nullptr;
};

// What the muxer uses of a video format (VIDEOINFOHEADER, VIDEOINFOHEADER2 or
// MPEG2VIDEOINFO); `present` is false for any other or a short block. The
// sequence header points into the block and is valid only as long as the
// block is.
struct VideoFormat {
    bool present = false;
    LONG width = 0;
    LONG height = 0;
    REFERENCE_TIME avgTimePerFrame = 0;
    // MPEG2VIDEOINFO only: dwFlags, and the cbSequenceHeader bytes of
    // dwSequenceHeader, or none when they would run past the block.
    DWORD mpeg2Flags = 0;
    std::span<const BYTE> sequenceHeader;
    bool sequenceHeaderPastBlock = false;
};

// What the muxer uses of an audio format (a WAVEFORMATEX whose cbSize extra
// bytes lie inside the block); `present` is false otherwise, and
// `extraBytesPastBlock` tells a WAVEFORMATEX whose cbSize runs past the
// block. The extra bytes point into the block and are valid only as long as
// the block is.
struct AudioFormat {
    bool present = false;
    bool extraBytesPastBlock = false;
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD samplesPerSecond = 0;
    std::span<const BYTE> extraBytes;
};

// The HEAACWAVEINFO that an audio format may be: its payload type, and the
// AudioSpecificConfig, the extra bytes after its own 12.
struct HeAacWaveInfo {
    WORD payloadType = 0;
    std::span<const BYTE> configuration;
};

VideoFormat ReadVideoFormat(const FormatBlock& block);
AudioFormat ReadAudioFormat(const FormatBlock& block);
// None when the format has fewer than 12 extra bytes.
std::optional<HeAacWaveInfo> ReadHeAacWaveInfo(const AudioFormat& format);

// Whether the picture size fits the 16 bits of an MP4 track's width and
// height (a negative height, a top-down image, counts as its size); a
// format without one says nothing against it.
bool FitsVideoTrack(const VideoFormat& format);

} // namespace orvelle

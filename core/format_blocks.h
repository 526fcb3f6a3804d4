// Reads a connection's format block, after checking that it is what its
// format type says and as long as that type needs.
#pragma once

#include "platform/dshow_types.h"

#include <cstdint>
#include <span>

namespace orvelle {

// The format block of a connection media type: formattype, cbFormat, pbFormat.
struct FormatBlock {
    GUID formatType = GUID_NULL;
    ULONG size = 0;
    const BYTE* bytes = nullptr;
};

// What the muxer uses of a video format (VIDEOINFOHEADER, VIDEOINFOHEADER2 or
// MPEG2VIDEOINFO); `present` is false for any other or a short block.
struct VideoFormat {
    bool present = false;
    LONG width = 0;
    LONG height = 0;
    REFERENCE_TIME avgTimePerFrame = 0;
};

// What the muxer uses of an audio format (a WAVEFORMATEX whose cbSize extra
// bytes lie inside the block); `present` is false otherwise. The extra bytes
// point into the block and are valid only as long as the block is.
struct AudioFormat {
    bool present = false;
    DWORD samplesPerSecond = 0;
    std::span<const BYTE> extraBytes;
};

VideoFormat ReadVideoFormat(const FormatBlock& block);
AudioFormat ReadAudioFormat(const FormatBlock& block);

// Whether the picture size fits the 16 bits of an MP4 track's width and
// height (a negative height, a top-down image, counts as its size); a
// format without one says nothing against it.
bool FitsVideoTrack(const VideoFormat& format);

} // namespace orvelle

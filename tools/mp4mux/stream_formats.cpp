/*
 * Builds the media types for the two kinds of stream, video and AAC audio. Both builders first
 * have AllocateFormat empty the caller's record and attach a zeroed block of the exact size, then
 * set the GUIDs, fill a header on the stack and copy it into the block. A failed allocation ends
 * either builder at once, with the record's former contents already gone.
 */
#include "tools/mp4mux/stream_formats.h"

#include "platform/hresult_checks.h"

#include <cstring>

namespace orvelle {
namespace {

// "H264" and "HEVC", as the subtypes' first fields.
constexpr DWORD H264FourCc = 0x34363248;
// Stored low byte first, 0x43564548 is 48 45 56 43, the letters H, E, V, C in order.
constexpr DWORD HevcFourCc = 0x43564548;

// Empties `type` and gives it a zeroed format block of `size` bytes.
HRESULT AllocateFormat(MediaTypeRecord& type, ULONG size)
{
    ReleaseContents(type);
    SetDefaults(type);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memset(block, 0, size);
    type.pbFormat = block;
    type.cbFormat = size;
    // Compressed samples vary in size.
    type.bFixedSizeSamples = FALSE;
    type.lSampleSize = 0;
    return S_OK;
}

} // namespace

HRESULT MakeVideoType(const VideoStreamFacts& facts, FrameRate rate, MediaTypeRecord& type)
{
    RETURN_IF_FAILED(AllocateFormat(type, sizeof(VIDEOINFOHEADER)));
    const bool hevc = facts.codec == VideoCodec::H265;
    type.majortype = MEDIATYPE_Video;
    type.subtype = hevc ? MEDIASUBTYPE_HEVC : MEDIASUBTYPE_H264;
    type.formattype = FORMAT_VideoInfo;
    type.bTemporalCompression = TRUE;

    VIDEOINFOHEADER video{};
    const auto width = static_cast<LONG>(facts.width);
    const auto height = static_cast<LONG>(facts.height);
    // Right and bottom are exclusive edges: a 1920x1080 picture gives {0, 0, 1920, 1080}.
    video.rcSource = {0, 0, width, height};
    video.rcTarget = video.rcSource;
    video.AvgTimePerFrame = AverageTimePerFrame(rate);
    video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    video.bmiHeader.biWidth = width;
    video.bmiHeader.biHeight = height;
    video.bmiHeader.biPlanes = 1;
    video.bmiHeader.biBitCount = 24;
    video.bmiHeader.biCompression = hevc ? HevcFourCc : H264FourCc;
    std::memcpy(type.pbFormat, &video, sizeof(video));
    return S_OK;
}

HRESULT MakeAudioType(const AacConfiguration& configuration, MediaTypeRecord& type)
{
    const std::size_t extraBytes = configuration.audioSpecificConfig.size();
    // WAVEFORMATEX takes 18 bytes, so a 2-byte configuration makes a 20-byte block with cbSize 2;
    // the two copies below fill exactly that.
    RETURN_IF_FAILED(AllocateFormat(type, static_cast<ULONG>(sizeof(WAVEFORMATEX) + extraBytes)));
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_RAW_AAC1;
    type.formattype = FORMAT_WaveFormatEx;

    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_RAW_AAC1;
    wave.nChannels = static_cast<WORD>(configuration.channels);
    wave.nSamplesPerSec = configuration.sampleRate;
    wave.nBlockAlign = 1;
    wave.cbSize = static_cast<WORD>(extraBytes);
    std::memcpy(type.pbFormat, &wave, sizeof(wave));
    // The extra bytes start right behind the header, where a reader of cbSize looks for them.
    std::memcpy(type.pbFormat + sizeof(wave), configuration.audioSpecificConfig.data(), extraBytes);
    return S_OK;
}

} // namespace orvelle

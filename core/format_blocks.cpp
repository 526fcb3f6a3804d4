#include "core/format_blocks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orvelle {

namespace {

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is read as its packed 18-byte form");

// Copies a structure out of the block, which may not be aligned for it.
template <typename Header>
Header ReadHeader(const BYTE* bytes)
{
    Header header;
    std::memcpy(&header, bytes, sizeof(header));
    return header;
}

template <typename Header>
VideoFormat FromVideoHeader(const Header& header)
{
    VideoFormat format;
    format.present = true;
    format.width = header.bmiHeader.biWidth;
    format.height = header.bmiHeader.biHeight;
    format.avgTimePerFrame = header.AvgTimePerFrame;
    return format;
}

// MPEG2VIDEOINFO ends in the sequence header, which may be empty.
constexpr std::size_t Mpeg2VideoInfoFixedBytes = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

} // namespace

VideoFormat ReadVideoFormat(const FormatBlock& block)
{
    if (block.bytes == nullptr) {
        return {};
    }
    if (block.formatType == FORMAT_VideoInfo && block.size >= sizeof(VIDEOINFOHEADER)) {
        return FromVideoHeader(ReadHeader<VIDEOINFOHEADER>(block.bytes));
    }
    if (block.formatType == FORMAT_VideoInfo2 && block.size >= sizeof(VIDEOINFOHEADER2)) {
        return FromVideoHeader(ReadHeader<VIDEOINFOHEADER2>(block.bytes));
    }
    if (block.formatType == FORMAT_MPEG2Video && block.size >= Mpeg2VideoInfoFixedBytes) {
        return FromVideoHeader(ReadHeader<VIDEOINFOHEADER2>(block.bytes));
    }
    return {};
}

bool FitsVideoTrack(const VideoFormat& format)
{
    constexpr long long largest = 65535;
    return !format.present || (std::llabs(static_cast<long long>(format.width)) <= largest &&
                               std::llabs(static_cast<long long>(format.height)) <= largest);
}

AudioFormat ReadAudioFormat(const FormatBlock& block)
{
    if (block.bytes == nullptr || block.formatType != FORMAT_WaveFormatEx || block.size < sizeof(WAVEFORMATEX)) {
        return {};
    }
    const auto header = ReadHeader<WAVEFORMATEX>(block.bytes);
    if (sizeof(WAVEFORMATEX) + std::size_t{header.cbSize} > block.size) {
        return {};
    }
    AudioFormat format;
    format.present = true;
    format.samplesPerSecond = header.nSamplesPerSec;
    format.extraBytes = {block.bytes + sizeof(WAVEFORMATEX), header.cbSize};
    return format;
}

} // namespace orvelle

/*
 * Turns the raw bytes of a connection's format block into small structs. The readers match the
 * format type and the block's size before they copy a header out, and answer a default struct,
 * with `present` false, when either does not fit. ReadHeAacWaveInfo starts from the extra bytes
 * that ReadAudioFormat has already bounded, so it needs no block of its own. Variable-length tails
 * are handed on as spans into the caller's memory.
 */
#include "core/format_blocks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orvelle {

namespace {

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is read as its packed 18-byte form");
constexpr std::size_t HeAacExtraBytes = sizeof(HEAACWAVEINFO) - sizeof(WAVEFORMATEX);
static_assert(HeAacExtraBytes == 12, "HEAACWAVEINFO is read as its packed 30-byte form");

// Copies a structure or a field out of the block, which may not be aligned
// for it.
template <typename Value>
Value ReadAt(const BYTE* bytes, std::size_t offset)
{
    Value value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

template <typename Header>
Header ReadHeader(const BYTE* bytes)
{
    return ReadAt<Header>(bytes, 0);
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

// The caller has checked that the block holds at least Mpeg2VideoInfoFixedBytes. The subtraction
// below relies on it: with a smaller block it would wrap to a huge number and let a false length
// through.
VideoFormat FromMpeg2VideoInfo(const FormatBlock& block)
{
    VideoFormat format = FromVideoHeader(ReadHeader<VIDEOINFOHEADER2>(block.bytes));
    format.mpeg2Flags = ReadAt<DWORD>(block.bytes, offsetof(MPEG2VIDEOINFO, dwFlags));
    const auto sequenceBytes = ReadAt<DWORD>(block.bytes, offsetof(MPEG2VIDEOINFO, cbSequenceHeader));
    // With 10 bytes after the fixed part, a stated length of 12 sets the flag and leaves the span
    // empty, while the picture size and flags already read are kept.
    if (sequenceBytes > block.size - Mpeg2VideoInfoFixedBytes) {
        format.sequenceHeaderPastBlock = true;
    } else {
        format.sequenceHeader = {block.bytes + Mpeg2VideoInfoFixedBytes, sequenceBytes};
    }
    return format;
}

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
        return FromMpeg2VideoInfo(block);
    }
    return {};
}

bool FitsVideoTrack(const VideoFormat& format)
{
    // The sizes are widened before llabs because the lowest LONG has no positive counterpart in 32
    // bits. A height of -1080 gives 1080 and fits; 65536 does not.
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
    // A 20-byte block whose cbSize is 4 would need 18 + 4 = 22 bytes, so its extra bytes are not
    // handed out.
    if (sizeof(WAVEFORMATEX) + std::size_t{header.cbSize} > block.size) {
        AudioFormat past;
        past.extraBytesPastBlock = true;
        return past;
    }
    AudioFormat format;
    format.present = true;
    format.formatTag = header.wFormatTag;
    format.channels = header.nChannels;
    format.samplesPerSecond = header.nSamplesPerSec;
    format.extraBytes = {block.bytes + sizeof(WAVEFORMATEX), header.cbSize};
    return format;
}

std::optional<HeAacWaveInfo> ReadHeAacWaveInfo(const AudioFormat& format)
{
    if (format.extraBytes.size() < HeAacExtraBytes) {
        return std::nullopt;
    }
    const BYTE* extra = format.extraBytes.data();
    // Offsets in HEAACWAVEINFO count from the WAVEFORMATEX at its front, but the extra bytes begin
    // after it, so its 18 bytes come off: 18 - 18 = 0 for the payload type.
    return HeAacWaveInfo{ReadAt<WORD>(extra, offsetof(HEAACWAVEINFO, wPayloadType) - sizeof(WAVEFORMATEX)),
                         format.extraBytes.subspan(HeAacExtraBytes)};
}

} // namespace orvelle

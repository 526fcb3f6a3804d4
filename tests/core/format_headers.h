// Format blocks as a connection media type carries them: the headers the
// core's and the filter's fixtures build, and their bytes.
#pragma once

#include "platform/dshow_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace orvelle::test {

template <typename Header>
std::vector<std::uint8_t> BytesOf(const Header& header)
{
    std::vector<std::uint8_t> bytes(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

// A VIDEOINFOHEADER or VIDEOINFOHEADER2 with only the picture size and the
// frame duration set.
template <typename Header>
Header VideoHeader(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame)
{
    Header header{};
    header.AvgTimePerFrame = avgTimePerFrame;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    return header;
}

// `bytes` appended one by one: inlined with vector::insert, the cross
// compiler's -O3 warns of an overflow that cannot happen.
inline void AppendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes) {
        out.push_back(byte);
    }
}

// `value` in `size` big-endian bytes, appended.
inline void AppendBigEndian(std::vector<std::uint8_t>& out, std::size_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Each unit behind its length of `lengthSize` bytes: the samples of a
// length-prefixed connection, or (with 2) a sequence header's length form.
inline std::vector<std::uint8_t> WithLengths(std::span<const std::span<const std::uint8_t>> units, int lengthSize)
{
    std::vector<std::uint8_t> bytes;
    for (const std::span<const std::uint8_t> unit : units) {
        AppendBigEndian(bytes, unit.size(), lengthSize);
        AppendBytes(bytes, unit);
    }
    return bytes;
}

// An MPEG2VIDEOINFO with `flags` as dwFlags and `sequenceHeader` as its
// dwSequenceHeader (cbSequenceHeader its length).
inline std::vector<std::uint8_t> Mpeg2VideoInfoBytes(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame,
                                                     DWORD flags, std::span<const std::uint8_t> sequenceHeader)
{
    MPEG2VIDEOINFO info{};
    info.hdr = VideoHeader<VIDEOINFOHEADER2>(width, height, avgTimePerFrame);
    info.dwFlags = flags;
    info.cbSequenceHeader = static_cast<DWORD>(sequenceHeader.size());
    std::vector<std::uint8_t> bytes = BytesOf(info);
    bytes.resize(offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    AppendBytes(bytes, sequenceHeader);
    return bytes;
}

// A WAVEFORMATEX of `tag` with the rate, channels and `extra` bytes.
inline std::vector<std::uint8_t> WaveFormatBytes(WORD tag, DWORD samplesPerSecond, WORD channels,
                                                 std::span<const std::uint8_t> extra)
{
    WAVEFORMATEX header{};
    header.wFormatTag = tag;
    header.nChannels = channels;
    header.nSamplesPerSec = samplesPerSecond;
    header.nBlockAlign = 1;
    header.cbSize = static_cast<WORD>(extra.size());
    std::vector<std::uint8_t> bytes = BytesOf(header);
    AppendBytes(bytes, extra);
    return bytes;
}

// The extra bytes of an HEAACWAVEINFO: its own 12 (the payload type, the
// rest zero), then the AudioSpecificConfig.
inline std::vector<std::uint8_t> HeAacExtraBytes(WORD payloadType, std::span<const std::uint8_t> configuration)
{
    std::vector<std::uint8_t> bytes(sizeof(HEAACWAVEINFO) - sizeof(WAVEFORMATEX), 0);
    bytes[0] = static_cast<std::uint8_t>(payloadType);
    bytes[1] = static_cast<std::uint8_t>(payloadType >> 8);
    AppendBytes(bytes, configuration);
    return bytes;
}

} // namespace orvelle::test

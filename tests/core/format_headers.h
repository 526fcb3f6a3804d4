// Format blocks as a connection media type carries them: the headers the
// core's and the filter's fixtures build, and their bytes.
#pragma once

#include "platform/dshow_types.h"

#include <cstdint>
#include <cstring>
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

} // namespace orvelle::test

// ADTS headers as encoders write them, for the tests that frame AAC: MPEG-4,
// layer 0, a full buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::test {

// What configures the stream a header belongs to.
struct AdtsStream {
    std::uint8_t objectType = 2; // the header's profile + 1: 2 is AAC LC
    std::uint8_t rateIndex = 3;  // 48000
    std::uint8_t channels = 2;
};

// The header of a frame of `frameLength` bytes, header (and CRC) included.
// With `crc`, two CRC bytes follow, which nothing checks.
inline std::vector<std::uint8_t> AdtsHeaderBytes(AdtsStream stream, std::uint32_t frameLength, bool crc = false,
                                                 std::uint32_t rawBlocks = 1)
{
    constexpr std::uint32_t Fullness = 0x7FF;
    std::vector<std::uint8_t> header = {
        0xFF,
        static_cast<std::uint8_t>(0xF0 | (crc ? 0 : 1)),
        static_cast<std::uint8_t>(((stream.objectType - 1) << 6) | (stream.rateIndex << 2) | (stream.channels >> 2)),
        static_cast<std::uint8_t>(((stream.channels & 3) << 6) | (frameLength >> 11)),
        static_cast<std::uint8_t>(frameLength >> 3),
        static_cast<std::uint8_t>(((frameLength & 7) << 5) | (Fullness >> 6)),
        static_cast<std::uint8_t>(((Fullness & 0x3F) << 2) | (rawBlocks - 1)),
    };
    if (crc) {
        header.push_back(0x5A);
        header.push_back(0xA5);
    }
    return header;
}

// `frame`, a raw frame, behind its ADTS header.
inline std::vector<std::uint8_t> WithAdtsHeader(std::span<const std::uint8_t> frame, AdtsStream stream = {},
                                                bool crc = false)
{
    const auto headerLength = static_cast<std::uint32_t>(crc ? 9 : 7);
    std::vector<std::uint8_t> framed =
        AdtsHeaderBytes(stream, headerLength + static_cast<std::uint32_t>(frame.size()), crc);
    // One by one: the cross compiler's -O3 warns of an overflow in
    // vector::insert that cannot happen.
    for (const std::uint8_t byte : frame) {
        framed.push_back(byte);
    }
    return framed;
}

} // namespace orvelle::test

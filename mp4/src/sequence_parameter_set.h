// The few fields of an H.264 sequence parameter set that avcC repeats for
// the high profiles: the chroma format and the bit depths. Only as much of
// the set is read as reaches them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle::mp4 {

struct ChromaFormat {
    // What a set without the fields means: 4:2:0 at 8 bits.
    uint8_t chromaFormat = 1;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
};

// From a sequence parameter set NAL unit, header byte first; nullopt when it
// ends before the fields or holds values that H.264 does not allow.
std::optional<ChromaFormat> ReadChromaFormat(std::span<const uint8_t> nalUnit);

} // namespace orvelle::mp4

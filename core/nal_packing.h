// How a video sample carries its NAL units, whatever the codec: behind start
// codes, or each behind its length.
#pragma once

#include <cstdint>

namespace orvelle {

enum class NalFraming : std::uint8_t {
    AnnexB,
    LengthPrefixed,
};

struct NalPacking {
    NalFraming framing = NalFraming::AnnexB;
    // Bytes of each big-endian length (1, 2 or 4); for LengthPrefixed only.
    std::uint8_t lengthSize = 4;
    bool operator==(const NalPacking&) const = default;
};

} // namespace orvelle

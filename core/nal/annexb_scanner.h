// Finds the NAL units of an Annex B byte stream (H.264 or HEVC) without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// Yields each NAL unit as a span into the stream, start code removed, in
// order. The rules, which the builder's output depends on:
// - a start code is 00 00 01, or 00 00 00 01 (preferred where both fit);
// - it is recognised only if it begins at least 5 bytes before the end, so a
//   start code in the last 4 bytes stays part of the unit before it;
// - bytes before the first start code are not a unit;
// - a zero in front of a 4-byte start code ends the unit before it;
// - after a start code, the search resumes one byte past the unit's first
//   byte, so every unit is at least one byte long; a unit that would begin
//   at the last byte of the stream is not yielded.
//
// Thread rules: none of its own; the stream must stay unchanged while scanned.
class AnnexBScanner {
public:
    explicit AnnexBScanner(std::span<const std::uint8_t> stream) : stream(stream) {}

    // The next NAL unit; false once the stream is exhausted.
    bool Next(std::span<const std::uint8_t>& unit);

private:
    struct StartCode {
        std::size_t offset;
        std::size_t length;
    };

    // The first start code at or after `from` that may be recognised.
    bool FindStartCode(std::size_t from, StartCode& found) const;

    std::span<const std::uint8_t> stream;
    std::size_t position = 0;
    std::size_t unitStart = 0;
    bool inUnit = false;
};

} // namespace orvelle

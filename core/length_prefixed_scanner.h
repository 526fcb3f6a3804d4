// Finds the NAL units of a length-prefixed sample without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// Yields each NAL unit as a span into the stream, its length removed, in
// order: each unit stands behind a big-endian length of `lengthSize` bytes
// (1 to 4). A length of 0 is no unit. A length that runs past the end of the
// stream, and bytes too few for a length, end the scan: what is left is no
// unit, since no boundary in it can be trusted.
//
// Thread rules: none of its own; the stream must stay unchanged while scanned.
class LengthPrefixedScanner {
public:
    LengthPrefixedScanner(std::span<const std::uint8_t> stream, std::uint8_t lengthSize)
        : stream(stream), lengthSize(lengthSize)
    {}

    // The next NAL unit; false once the stream is exhausted.
    bool Next(std::span<const std::uint8_t>& unit);

private:
    std::span<const std::uint8_t> stream;
    std::size_t position = 0;
    std::uint8_t lengthSize;
};

} // namespace orvelle

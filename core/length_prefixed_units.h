// Reads a run of NAL units each behind a 4-byte big-endian length, as the
// configuration entry and the MP4 samples hold them, without copying them.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// Thread rules: none of its own; the bytes must stay unchanged while read.
class LengthPrefixedUnits {
public:
    explicit LengthPrefixedUnits(std::span<const BYTE> bytes) : rest(bytes) {}

    // The next unit; false at the end, or where a length runs past the bytes
    // (then Whole() is false).
    bool Next(std::span<const BYTE>& unit)
    {
        constexpr std::size_t LengthBytes = 4;
        if (rest.size() < LengthBytes) {
            whole = rest.empty();
            return false;
        }
        const std::uint32_t length =
            std::uint32_t{rest[0]} << 24 | std::uint32_t{rest[1]} << 16 | std::uint32_t{rest[2]} << 8 | rest[3];
        if (length > rest.size() - LengthBytes) {
            whole = false;
            return false;
        }
        unit = rest.subspan(LengthBytes, length);
        rest = rest.subspan(LengthBytes + length);
        return true;
    }

    // Once Next has answered false: whether the units filled the bytes exactly.
    bool Whole() const { return whole; }

private:
    std::span<const BYTE> rest;
    bool whole = true;
};

} // namespace orvelle

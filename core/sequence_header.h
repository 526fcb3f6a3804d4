// The parameter sets that a video format block carries in MPEG2VIDEOINFO's
// dwSequenceHeader, in either of the forms encoders write them.
#pragma once

#include "core/nal/annexb_scanner.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// Yields the NAL units of a sequence header as spans into it. A header that
// begins with two zero bytes is Annex B (units behind start codes); any
// other is units each behind a 2-byte big-endian length, which no unit of 0
// bytes may have: zeros there pad the header to its end.
//
// Thread rules: none of its own; the header must stay unchanged while read.
class SequenceHeaderUnits {
public:
    explicit SequenceHeaderUnits(std::span<const std::uint8_t> header);

    // The next unit; false at the end of the header, or where its length
    // form stops adding up (see Malformed).
    bool Next(std::span<const std::uint8_t>& unit);

    // A length form whose lengths run past the header, or whose padding is
    // not zeros: nothing after that point can be trusted.
    bool Malformed() const { return malformed; }

private:
    bool NextLengthPrefixed(std::span<const std::uint8_t>& unit);

    std::span<const std::uint8_t> header;
    bool annexB;
    AnnexBScanner annexBUnits;
    std::size_t position = 0;
    bool malformed = false;
};

// Whether the whole header reads as one form or the other.
bool IsReadableSequenceHeader(std::span<const std::uint8_t> header);

} // namespace orvelle

/*
 * Cuts a length-prefixed stream into NAL unit spans, one per call of Next; position is the only
 * state that moves and never passes the end.
 */
#include "core/length_prefixed_scanner.h"

namespace orvelle {

bool LengthPrefixedScanner::Next(std::span<const std::uint8_t>& unit)
{
    while (stream.size() - position >= lengthSize) {
        std::size_t length = 0;
        for (std::uint8_t i = 0; i < lengthSize; ++i) {
            length = length << 8 | stream[position + i];
        }
        position += lengthSize;
        // Compared with the bytes left, not as position + length, which a huge length could
        // overflow.
        if (length > stream.size() - position) {
            position = stream.size();
            return false;
        }
        if (length == 0) {
            continue;
        }
        unit = stream.subspan(position, length);
        position += length;
        return true;
    }
    position = stream.size();
    return false;
}

} // namespace orvelle

#include "core/annexb_scanner.h"

#include <cstring>

namespace orvelle {

bool AnnexBScanner::FindStartCode(std::size_t from, StartCode& found) const
{
    const std::size_t size = stream.size();
    if (size < 5) {
        return false;
    }
    const BYTE* bytes = stream.data();
    const std::size_t lastOffset = size - 5;
    // Every start code ends in the byte 01, which memchr finds at memory speed;
    // only those hits are checked for the two zeros in front of them. A start
    // code that may still be recognised ends at most at size - 2.
    std::size_t one = from + 2;
    while (one <= size - 2) {
        const void* hit = std::memchr(bytes + one, 0x01, size - 1 - one);
        if (hit == nullptr) {
            return false;
        }
        one = static_cast<std::size_t>(static_cast<const BYTE*>(hit) - bytes);
        if (bytes[one - 1] == 0 && bytes[one - 2] == 0) {
            const bool fourBytes = one >= from + 3 && bytes[one - 3] == 0;
            found.length = fourBytes ? 4 : 3;
            found.offset = one + 1 - found.length;
            return found.offset <= lastOffset;
        }
        ++one;
    }
    return false;
}

bool AnnexBScanner::Next(std::span<const BYTE>& unit)
{
    while (position < stream.size()) {
        StartCode code{};
        const bool found = FindStartCode(position, code);
        const std::size_t end = found ? code.offset : stream.size();
        const bool hadUnit = inUnit;
        const std::size_t begin = unitStart;
        if (found) {
            inUnit = true;
            unitStart = code.offset + code.length;
            position = unitStart + 1;
        } else {
            inUnit = false;
            position = stream.size();
        }
        if (hadUnit) {
            unit = stream.subspan(begin, end - begin);
            return true;
        }
    }
    return false;
}

} // namespace orvelle

/*
 * Each start code found closes the unit opened by the one before and opens the next, so the
 * scanner reads one start code ahead of the unit it returns.
 */
#include "core/nal/annexb_scanner.h"

#include "core/nal/start_code_search.h"

namespace orvelle {

bool AnnexBScanner::FindStartCode(std::size_t from, StartCode& found) const
{
    // A start code that may still be recognised begins by size - 5, so its
    // prefix ends before the last byte.
    constexpr std::size_t ShortestRecognised = 5;
    const std::size_t size = stream.size();
    if (size < ShortestRecognised) {
        return false;
    }
    // Next passes a position below size, so the subspan is at worst empty.
    const std::size_t prefix = from + FindStartCodePrefix(stream.first(size - 1).subspan(from));
    if (prefix >= size - 1) {
        return false;
    }
    // At prefix == from, any byte before is the open unit's first byte and stays in it, even if
    // zero.
    const bool fourBytes = prefix > from && stream[prefix - 1] == 0;
    found.length = fourBytes ? 4 : 3;
    found.offset = fourBytes ? prefix - 1 : prefix;
    // With size 10, a 3-byte code at 6 is refused, a 4-byte one at 5 accepted.
    return found.offset <= size - ShortestRecognised;
}

bool AnnexBScanner::Next(std::span<const std::uint8_t>& unit)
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

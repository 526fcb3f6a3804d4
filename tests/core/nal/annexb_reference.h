// The start-code search and the scanning rules stated byte by byte, as
// plainly as possible, to check the fast search and the scanner against: the
// tests compare them on encoder output and generated streams, the fuzzers on
// arbitrary ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvelle::test {

// The offset of the first 00 00 01 that lies wholly in the n bytes, or n.
inline std::size_t ReferenceStartCodePrefix(const std::uint8_t* b, std::size_t n)
{
    for (std::size_t i = 0; i + 2 < n; ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            return i;
        }
    }
    return n;
}

// The offsets of every 00 00 01 in the n bytes, as a search from one past
// each finds them: a search resumes three bytes on, since no start code
// overlaps another.
template <typename Search>
std::vector<std::size_t> AllStartCodePrefixes(const std::uint8_t* b, std::size_t n, Search search)
{
    std::vector<std::size_t> found;
    std::size_t from = 0;
    while (from < n) {
        const std::size_t prefix = from + search(b + from, n - from);
        if (prefix >= n) {
            break;
        }
        found.push_back(prefix);
        from = prefix + 3;
    }
    return found;
}

// Each NAL unit as (offset, length).
inline std::vector<std::pair<std::size_t, std::size_t>> ReferenceNalUnits(const std::uint8_t* b, std::size_t n)
{
    std::vector<std::pair<std::size_t, std::size_t>> units;
    bool unitStarted = false;
    std::size_t unitStart = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t codeLength = 0;
        if (i + 4 < n) {
            if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) {
                codeLength = 4;
            } else if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
                codeLength = 3;
            } else {
                ++i;
                continue;
            }
        } else {
            i = n;
        }
        if (unitStarted) {
            units.emplace_back(unitStart, i - unitStart);
        }
        unitStarted = true;
        unitStart = i + codeLength;
        i = i + codeLength + 1;
    }
    return units;
}

} // namespace orvelle::test

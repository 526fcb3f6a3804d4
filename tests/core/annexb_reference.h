// The scanning rules stated byte by byte, as plainly as possible, to check the
// fast scanner against: the tests compare the two on generated streams and
// the fuzzer on arbitrary ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvelle::test {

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

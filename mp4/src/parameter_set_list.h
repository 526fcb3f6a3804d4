// The parameter sets of a decoder configuration record, as a track's calls
// add them: each distinct set once, in the order they came.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::mp4 {

// Keeps `set` unless an identical one is there already; false when the set
// is empty or there is no room for it among `limit`.
inline bool AddDistinct(std::vector<std::vector<uint8_t>>& sets, std::span<const uint8_t> set, size_t limit)
{
    const bool known = std::any_of(sets.begin(), sets.end(), [&](const std::vector<uint8_t>& existing) {
        return std::equal(existing.begin(), existing.end(), set.begin(), set.end());
    });
    if (set.empty() || (!known && sets.size() >= limit)) {
        return false;
    }
    if (!known) {
        sets.emplace_back(set.begin(), set.end());
    }
    return true;
}

} // namespace orvelle::mp4

#include "tools/mp4mux/leading_parameter_sets.h"

#include <algorithm>

namespace orvelle {

void LeadingParameterSets::Keep(NalUnitType type, std::uint32_t id, std::span<const std::uint8_t> nalUnit)
{
    // A later set of an id replaces the earlier one.
    std::erase_if(sets, [&](const Set& set) { return set.type == type && set.id == id; });
    sets.push_back({type, id, {nalUnit.begin(), nalUnit.end()}});
    joined.clear();
}

std::span<const std::uint8_t> LeadingParameterSets::Bytes()
{
    if (joined.empty()) {
        // Sequence sets first, so that each picture set finds the one it refers to.
        for (const NalUnitType type : {NalUnitType::SequenceParameterSet, NalUnitType::PictureParameterSet}) {
            for (const Set& set : sets) {
                if (set.type == type) {
                    joined.insert(joined.end(), set.bytes.begin(), set.bytes.end());
                }
            }
        }
    }
    return joined;
}

} // namespace orvelle

#include "tools/mp4mux/leading_parameter_sets.h"

#include <algorithm>

namespace orvelle {

void LeadingParameterSets::Keep(ParameterSetName name, std::span<const std::uint8_t> nalUnit)
{
    // A later set of an id replaces the earlier one.
    std::erase_if(sets, [&](const Set& set) { return set.name == name; });
    sets.push_back({name, {nalUnit.begin(), nalUnit.end()}});
    joined.clear();
}

std::span<const std::uint8_t> LeadingParameterSets::Bytes()
{
    if (joined.empty()) {
        // In the order of their kinds, so that each set finds the one it refers to.
        for (const ParameterSetKind kind :
             {ParameterSetKind::Video, ParameterSetKind::Sequence, ParameterSetKind::Picture}) {
            for (const Set& set : sets) {
                if (set.name.kind == kind) {
                    joined.insert(joined.end(), set.bytes.begin(), set.bytes.end());
                }
            }
        }
    }
    return joined;
}

} // namespace orvelle

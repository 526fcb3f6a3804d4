/*
 * Compares later parameter sets byte for byte with the configuration's and tracks, by kind and id,
 * which ones the decoder now holds in a different form.
 */
#include "core/in_band_parameter_sets.h"

#include <algorithm>

namespace orvelle {

void InBandParameterSets::Configure(const std::array<std::span<const BYTE>, ParameterSetKindCount>& sets)
{
    Reset();
    configured = true;
    for (std::size_t kind = 0; kind < ParameterSetKindCount; ++kind) {
        // After one failed Assign the short circuit skips the rest, and KeepInBand then keeps
        // everything.
        configured = configured && configuredSets[kind].Assign(sets[kind]);
    }
}

// A set whose id cannot be read is its own repeat when it equals the
// configuration's.
bool InBandParameterSets::KeepInBand(ParameterSetKind kind, std::optional<std::uint32_t> id, std::span<const BYTE> set)
{
    if (!configured) {
        return true;
    }
    const std::size_t index = IndexOf(kind);
    const bool repeat = std::ranges::equal(set, configuredSets[index].View());
    bool keep = !repeat;
    if (id && *id < MostIds) {
        // If a different set 5 came in-band, its bit is set: the configuration's own set 5 is then
        // kept once and clears the bit, and its next repeat is dropped.
        keep = !repeat || unit[index].test(*id);
        unit[index].set(*id, !repeat);
    }
    if (keep) {
        for (std::size_t later = index + 1; later < ParameterSetKindCount; ++later) {
            unit[later].set();
        }
    }
    return keep;
}

void InBandParameterSets::Reset()
{
    for (ByteBuffer& set : configuredSets) {
        set.Clear();
    }
    configured = false;
    committed = Changed{};
    unit = Changed{};
}

} // namespace orvelle

// The parameter sets of one kind that a stream has given, by id: a later set
// of an id replaces the earlier one, as it does for a decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvelle {

template <typename Set, std::size_t Count>
class ParameterSetTable {
public:
    // A set of an id beyond those there are is not kept.
    void Store(std::uint32_t id, const Set& set)
    {
        if (id < Count) {
            sets[id] = set;
        }
    }

    // Null for an id the stream has not given (or beyond the ids there are).
    const Set* Find(std::uint32_t id) const { return id < Count && sets[id] ? &*sets[id] : nullptr; }

private:
    std::array<std::optional<Set>, Count> sets;
};

} // namespace orvelle

// The NAL units of the access unit being converted, kept as spans into the
// sample bytes they lie in, so that each is copied once: straight into the
// entry's block, behind its length.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// The bytes of the length in front of each unit.
inline constexpr std::size_t LengthPrefixBytes = 4;

// Writes the unit's length, most significant byte first, then the unit, at
// `out`; returns where the next unit goes.
BYTE* WriteLengthPrefixedUnit(BYTE* out, std::span<const BYTE> unit);

// Clear keeps the capacity, so a list reused from sample to sample stops
// allocating once it has held the most units seen. The spans must stay valid
// until the list is written or cleared.
//
// Thread rules: none of its own; its owner serialises every use.
class NalUnitList {
public:
    NalUnitList() = default;
    ~NalUnitList();
    NalUnitList(const NalUnitList&) = delete;
    NalUnitList& operator=(const NalUnitList&) = delete;

    // False (and the list unchanged) when there is no room for one more.
    bool Append(std::span<const BYTE> unit);
    void Clear();
    bool IsEmpty() const { return count == 0; }

    // The bytes the units take, each behind a 4-byte length.
    std::uint64_t LengthPrefixedSize() const { return prefixedBytes; }
    // Writes each unit's length, most significant byte first, then the unit,
    // into `out`, which has room for LengthPrefixedSize() bytes.
    void WriteLengthPrefixed(BYTE* out) const;

private:
    std::span<const BYTE>* units = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::uint64_t prefixedBytes = 0;
};

} // namespace orvelle

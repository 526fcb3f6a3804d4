/*
 * Gathers spans without copying their bytes, then writes them out in one pass, each behind its
 * length. Append keeps a running total of the output size, so the block can be sized before
 * WriteLengthPrefixed fills it.
 */
#include "core/nal_unit_list.h"

#include "platform/heap.h"

#include <algorithm>
#include <cstring>

namespace orvelle {

namespace {

constexpr std::size_t SmallestCapacity = 16;

} // namespace

NalUnitList::~NalUnitList()
{
    FreeBlock(units);
}

bool NalUnitList::Append(std::span<const BYTE> unit)
{
    if (count == capacity) {
        // Capacity goes from 0 to 16, then doubles: the 17th unit grows it to 32. Members change
        // only after the resize succeeds.
        const std::size_t grown = std::max(capacity * 2, SmallestCapacity);
        const SIZE_T bytes = grown * sizeof(*units);
        void* moved = ResizeBlock(units, bytes);
        if (moved == nullptr) {
            return false;
        }
        units = static_cast<std::span<const BYTE>*>(moved);
        capacity = grown;
    }
    units[count++] = unit;
    prefixedBytes += LengthPrefixBytes + unit.size();
    return true;
}

void NalUnitList::Clear()
{
    count = 0;
    prefixedBytes = 0;
}

void NalUnitList::WriteLengthPrefixed(BYTE* out) const
{
    for (std::size_t i = 0; i < count; ++i) {
        out = WriteLengthPrefixedUnit(out, units[i]);
    }
}

BYTE* WriteLengthPrefixedUnit(BYTE* out, std::span<const BYTE> unit)
{
    const auto length = static_cast<std::uint32_t>(unit.size());
    out[0] = static_cast<BYTE>(length >> 24);
    out[1] = static_cast<BYTE>(length >> 16);
    out[2] = static_cast<BYTE>(length >> 8);
    out[3] = static_cast<BYTE>(length);
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (length != 0) {
        std::memcpy(out + LengthPrefixBytes, unit.data(), length);
    }
    return out + LengthPrefixBytes + length;
}

} // namespace orvelle

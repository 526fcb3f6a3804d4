/*
 * Parses the whole SPS for its reorder limit, answering the fallback when parsing fails.
 */
#include "core/h265/reorder_limit.h"

namespace orvelle {

std::uint32_t H265ReorderLimitOfSps(std::span<const std::uint8_t> sps, std::uint32_t fallback)
{
    H265Sequence sequence;
    return ParseSequenceParameterSet(sps, sequence) == nullptr ? H265ReorderLimit(sequence) : fallback;
}

} // namespace orvelle

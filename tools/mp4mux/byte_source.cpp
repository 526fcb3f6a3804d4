/*
 * Hands out a span of memory piece by piece, shrinking what remains until reads return 0.
 */
#include "tools/mp4mux/byte_source.h"

#include <algorithm>

namespace orvelle {

// A chunk size of 0 becomes 1, as empty reads would pass for the stream's end.
MemoryByteSource::MemoryByteSource(std::span<const uint8_t> bytes, size_t chunkBytes)
    : remaining(bytes), chunkBytes(std::max<size_t>(chunkBytes, 1))
{}

std::optional<size_t> MemoryByteSource::Read(std::span<uint8_t> destination)
{
    const size_t count = std::min({destination.size(), remaining.size(), chunkBytes});
    std::copy_n(remaining.begin(), count, destination.begin());
    remaining = remaining.subspan(count);
    return count;
}

} // namespace orvelle

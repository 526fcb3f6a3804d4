/*
 * Appends to or replaces the contents of a block that grows on demand and is freed by the
 * destructor. Growing may move the block, so a pointer or View taken earlier must not be used
 * after Append or Assign.
 */
#include "core/byte_buffer.h"

#include "platform/heap.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvelle {

namespace {

constexpr std::uint64_t MaximumBytes = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t SmallestCapacity = 256;

} // namespace

ByteBuffer::~ByteBuffer()
{
    FreeBlock(bytes);
}

// From a capacity of 256, a need of 300 grows to 512, while a need of 1000 grows to exactly 1000,
// as doubling falls short.
bool ByteBuffer::Reserve(std::uint64_t needed)
{
    if (needed <= capacity) {
        return true;
    }
    if (needed > MaximumBytes) {
        return false;
    }
    // Doubling keeps appends amortised constant; the cap keeps sizes in 32 bits.
    const std::uint64_t grown =
        std::min(MaximumBytes, std::max({needed, std::uint64_t{capacity} * 2, SmallestCapacity}));
    void* moved = ResizeBlock(bytes, grown);
    if (moved == nullptr) {
        return false;
    }
    bytes = static_cast<BYTE*>(moved);
    capacity = static_cast<std::uint32_t>(grown);
    return true;
}

bool ByteBuffer::Append(std::span<const BYTE> more)
{
    if (more.empty()) {
        return true;
    }
    // Added in 64 bits: in 32 bits a sum past the limit would wrap to a small number and seem to
    // fit.
    if (!Reserve(std::uint64_t{size} + more.size())) {
        return false;
    }
    std::memcpy(bytes + size, more.data(), more.size());
    size += static_cast<std::uint32_t>(more.size());
    return true;
}

bool ByteBuffer::Assign(std::span<const BYTE> replacement)
{
    if (!Reserve(replacement.size())) {
        return false;
    }
    if (!replacement.empty()) {
        std::memcpy(bytes, replacement.data(), replacement.size());
    }
    size = static_cast<std::uint32_t>(replacement.size());
    return true;
}

} // namespace orvelle

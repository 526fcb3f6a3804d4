// A growable run of bytes on the process heap for the converters' scratch
// space (pending Annex B bytes, the latest SPS).
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <span>

namespace orvelle {

// Clear keeps the capacity, so a buffer reused from sample to sample stops
// allocating once it has reached the largest size seen. Growth that fails
// (no memory, or more than 4 GiB - 1 bytes, the most an entry can hold)
// returns false and leaves the contents as they were.
//
// Thread rules: none of its own; its owner serialises every use.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    const BYTE* Data() const { return bytes; }
    std::uint32_t Size() const { return size; }
    bool IsEmpty() const { return size == 0; }
    std::span<const BYTE> View() const { return {bytes, size}; }

    bool Append(std::span<const BYTE> more);
    bool Assign(std::span<const BYTE> replacement);
    void Clear() { size = 0; }

private:
    bool Reserve(std::uint64_t needed);

    BYTE* bytes = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
};

} // namespace orvelle

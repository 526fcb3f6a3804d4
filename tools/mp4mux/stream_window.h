// A sliding window onto a ByteSource: the bytes from the last released offset
// up to the last byte read, kept in one heap block so that a reader can hand
// out spans into it without copying. The block grows only while what is kept
// does not fit, and never past the maximum, so memory depends on the largest
// unit a reader holds at once, not on the length of the stream.
// Offsets are positions in the whole stream. Used from one thread at a time.
#pragma once

#include "platform/heap.h"
#include "tools/mp4mux/byte_source.h"

#include <cstddef>
#include <cstdint>

namespace orvelle {

struct WindowLimits {
    size_t initialBytes = size_t{4} << 20;
    size_t maximumBytes = size_t{64} << 20;
};

enum class WindowFill {
    Ready,       // every byte asked for is in the window
    EndOfStream, // the stream ended first; End() tells where
    TooLarge,    // holding them would take more than the maximum
    ReadFailed,
    OutOfMemory,
};

class StreamWindow {
public:
    StreamWindow(ByteSource& source, WindowLimits limits);
    StreamWindow(const StreamWindow&) = delete;
    StreamWindow& operator=(const StreamWindow&) = delete;

    // Reads until [offset, offset + count) is in the window or the stream
    // ends. `offset` must not lie before the released offset. Pointers from
    // Data() are invalid afterwards.
    WindowFill Require(uint64_t offset, size_t count);

    // The byte at `offset`, which must lie in [released offset, End()].
    const uint8_t* Data(uint64_t offset) const { return block.get() + (offset - blockOffset); }

    // One past the last byte read so far.
    uint64_t End() const { return blockOffset + filledBytes; }
    bool AtEndOfStream() const { return endOfStream; }
    // The stream ended because its source was cancelled, not at its end.
    bool Cancelled() const { return source.Cancelled(); }

    // Bytes before `offset` are no longer needed.
    void Release(uint64_t offset);

    size_t Capacity() const { return capacity; }

private:
    // Frees room after the kept bytes, moving them to the front or into a
    // larger block; the status says why there is none.
    WindowFill MakeRoom();
    WindowFill Grow();

    ByteSource& source;
    WindowLimits limits;
    HeapBlockPtr<uint8_t> block;
    size_t capacity = 0;
    uint64_t blockOffset = 0; // stream offset of block[0]
    size_t filledBytes = 0;   // block[0, filledBytes) holds stream bytes
    uint64_t keptOffset = 0;  // bytes before this may be dropped
    bool endOfStream = false;
};

} // namespace orvelle

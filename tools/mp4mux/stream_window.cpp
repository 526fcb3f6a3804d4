/*
 * Keeps a movable stretch of the stream in one heap block. Require reads until the wanted bytes
 * are there, calling MakeRoom before each read; Release only records what may go, and MakeRoom
 * drops it later. Stream offsets stay valid when bytes move, because blockOffset moves with them.
 */
#include "tools/mp4mux/stream_window.h"

#include <algorithm>
#include <cstring>

namespace orvelle {

StreamWindow::StreamWindow(ByteSource& source, WindowLimits limits) : source(source), limits(limits)
{
    // Limits of 4 and 8 bytes become 16 and 16: the block is never empty and the maximum never
    // below the first size.
    this->limits.initialBytes = std::max<size_t>(this->limits.initialBytes, 16);
    this->limits.maximumBytes = std::max(this->limits.maximumBytes, this->limits.initialBytes);
}

void StreamWindow::Release(uint64_t offset)
{
    // Never moves back and never passes End(), so the bytes to drop cannot outnumber those held.
    keptOffset = std::max(keptOffset, std::min(offset, End()));
}

WindowFill StreamWindow::Require(uint64_t offset, size_t count)
{
    const uint64_t wanted = offset + count;
    while (End() < wanted) {
        // A cancelled source ends here, even with bytes left in it.
        if (endOfStream || source.Cancelled()) {
            endOfStream = true;
            return WindowFill::EndOfStream;
        }
        if (const WindowFill room = MakeRoom(); room != WindowFill::Ready) {
            return room;
        }
        // Offers all the free space, not just the missing bytes, so a read may run ahead of the
        // request.
        const std::optional<size_t> read =
            source.Read(std::span<uint8_t>(block.get() + filledBytes, capacity - filledBytes));
        if (!read) {
            return WindowFill::ReadFailed;
        }
        if (*read == 0) {
            // The next turn of the loop returns EndOfStream, and the flag stays set for later
            // calls.
            endOfStream = true;
        }
        filledBytes += *read;
    }
    return WindowFill::Ready;
}

WindowFill StreamWindow::MakeRoom()
{
    if (!block) {
        block.reset(static_cast<uint8_t*>(AllocateBlock(limits.initialBytes)));
        if (!block) {
            return WindowFill::OutOfMemory;
        }
        capacity = limits.initialBytes;
        return WindowFill::Ready;
    }
    // Reads stay large: act once less than half of the block is free.
    if (capacity - filledBytes >= capacity / 2) {
        return WindowFill::Ready;
    }
    const auto dropped = static_cast<size_t>(keptOffset - blockOffset);
    if (dropped > 0) {
        std::memmove(block.get(), block.get() + dropped, filledBytes - dropped);
        blockOffset = keptOffset;
        filledBytes -= dropped;
    }
    // With 3 MiB in a 4 MiB block, releasing 2 MiB leaves 1 MiB and no growth; releasing none
    // leaves 3 MiB, and the block doubles.
    if (filledBytes > capacity / 2 && capacity < limits.maximumBytes) {
        return Grow();
    }
    // At the maximum size any free byte is room enough; only a full block is too large.
    return filledBytes < capacity ? WindowFill::Ready : WindowFill::TooLarge;
}

WindowFill StreamWindow::Grow()
{
    // Comparing with half the maximum keeps the doubling from overflowing: under a 64 MiB maximum,
    // 40 MiB grows to 64.
    const size_t larger = capacity > limits.maximumBytes / 2 ? limits.maximumBytes : capacity * 2;
    HeapBlockPtr<uint8_t> grown(static_cast<uint8_t*>(AllocateBlock(larger)));
    if (!grown) {
        return WindowFill::OutOfMemory;
    }
    std::memcpy(grown.get(), block.get(), filledBytes);
    block = std::move(grown);
    capacity = larger;
    return WindowFill::Ready;
}

} // namespace orvelle

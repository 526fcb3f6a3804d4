// One region that the entries' blocks are carved from in turn, so that a
// recording reuses the same memory for every sample: a heap block per sample
// has the heap give its pages back to the system and fault them in again,
// which costs more than the copy into them.
#pragma once

#include "platform/heap.h"
#include "platform/sync.h"

#include <cstddef>
#include <cstdint>

namespace orvelle {

// Blocks are taken at the head and their room comes back from the tail, the
// oldest block, on, so blocks given back in about the order they were taken
// (as a queue's are) keep the region in use from end to end. A block kept
// long holds up the room behind it; Take then answers null, and the caller
// takes a heap block instead, as it does for a block larger than a quarter
// of the region or when the region cannot be had.
//
// Thread rules: Take, Give and Trim from any thread. One lock of its own,
// taken after any other and around the bookkeeping alone.
class EntryBlockRing {
public:
    // The region, of `capacity` bytes, is made by the first Take.
    explicit EntryBlockRing(std::size_t capacity);
    // Every block has been given back by then.
    ~EntryBlockRing() = default;
    EntryBlockRing(const EntryBlockRing&) = delete;
    EntryBlockRing& operator=(const EntryBlockRing&) = delete;

    // A block of `bytes`, aligned as the heap's are; null when there is no
    // room for it.
    void* Take(std::size_t bytes);
    // Gives back a block from Take.
    void Give(void* block);
    // Lets the region go when no block is out; the next Take makes it anew.
    void Trim();

    std::size_t BlocksOut();

private:
    void* Place(std::size_t offset, std::size_t span);
    // Moves the tail past the blocks given back, and past the end.
    void Reclaim();

    const std::size_t capacity;
    CriticalSection lock;
    HeapBlockPtr<BYTE> region;
    BYTE* base = nullptr; // the region's first cache line
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t blocksOut = 0;
};

} // namespace orvelle

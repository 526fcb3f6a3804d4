#include "core/entry_block_ring.h"

#include <new>

namespace orvelle {

namespace {

// Slots start on cache lines.
constexpr std::size_t SlotAlignment = 64;

constexpr std::size_t RoundUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The header in front of every block, and the mark where the blocks went
// back to the start of the region.
struct Slot {
    enum class State : std::uint32_t {
        Out,
        Given,
        Wrap,
    };
    std::size_t span; // the slot's bytes, header included
    State state;
};

constexpr std::size_t HeaderBytes = RoundUp(sizeof(Slot), alignof(std::max_align_t));

Slot& SlotAt(BYTE* region, std::size_t offset)
{
    return *std::launder(reinterpret_cast<Slot*>(region + offset));
}

} // namespace

EntryBlockRing::EntryBlockRing(std::size_t bytes) : capacity(bytes / SlotAlignment * SlotAlignment) {}

void* EntryBlockRing::Place(std::size_t offset, std::size_t span)
{
    auto* slot = new (base + offset) Slot{span, Slot::State::Out};
    head = offset + span;
    ++blocksOut;
    return reinterpret_cast<BYTE*>(slot) + HeaderBytes;
}

// The blocks out lie in [tail, head), or in [tail, end) and [0, head) once
// they have wrapped. head never catches up with tail while a block is out,
// so that the two cases stay apart.
void* EntryBlockRing::Take(std::size_t bytes)
{
    const std::size_t span = RoundUp(HeaderBytes + bytes, SlotAlignment);
    if (bytes > capacity / 4) {
        return nullptr;
    }
    ScopedLock guard(lock);
    if (!region) {
        // The heap aligns less than a cache line (8 bytes on 32-bit
        // Windows): the slots start where the region's first line does.
        region.reset(static_cast<BYTE*>(AllocateBlock(capacity + SlotAlignment - 1)));
        if (!region) {
            return nullptr;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(region.get());
        base = region.get() + (RoundUp(address, SlotAlignment) - address);
    }
    if (blocksOut == 0) {
        head = tail = 0;
    }
    if (head >= tail) {
        if (capacity - head >= span) {
            return Place(head, span);
        }
        if (tail <= span) {
            return nullptr;
        }
        if (capacity - head >= HeaderBytes) {
            new (base + head) Slot{capacity - head, Slot::State::Wrap};
        }
        return Place(0, span);
    }
    return tail - head > span ? Place(head, span) : nullptr;
}

void EntryBlockRing::Give(void* block)
{
    ScopedLock guard(lock);
    SlotAt(base, static_cast<std::size_t>(static_cast<BYTE*>(block) - base) - HeaderBytes).state = Slot::State::Given;
    --blocksOut;
    Reclaim();
}

void EntryBlockRing::Reclaim()
{
    if (blocksOut == 0) {
        head = tail = 0;
        return;
    }
    for (;;) {
        // Too little room at the end for a header is a wrap without a mark.
        if (capacity - tail < HeaderBytes || SlotAt(base, tail).state == Slot::State::Wrap) {
            tail = 0;
            continue;
        }
        if (SlotAt(base, tail).state != Slot::State::Given) {
            return;
        }
        tail += SlotAt(base, tail).span;
    }
}

void EntryBlockRing::Trim()
{
    ScopedLock guard(lock);
    if (blocksOut == 0) {
        region.reset();
    }
}

std::size_t EntryBlockRing::BlocksOut()
{
    ScopedLock guard(lock);
    return blocksOut;
}

} // namespace orvelle

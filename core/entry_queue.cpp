#include "core/entry_queue.h"

#include "platform/heap.h"

#include <cstddef>
#include <new>
#include <utility>

namespace orvelle {

// The front of every entry block: the queue's link and, while the entry is
// queued, the record itself, which then owns the very block it lies in.
struct EntryQueue::Node {
    Node* next = nullptr;
    MuxEntry entry;
    // Where the block came from: this ring, or the heap when null.
    EntryBlockRing* ring = nullptr;
};

namespace {

// The entry's bytes follow the node, aligned as any heap block is.
constexpr std::size_t NodeBytes =
    (sizeof(EntryQueue::Node) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// A negative kind gives an index past the counted ones.
std::size_t KindIndex(EntryKind kind)
{
    return static_cast<std::size_t>(kind);
}

EntryQueue::Node* NodeOf(BYTE* data)
{
    return std::launder(reinterpret_cast<EntryQueue::Node*>(data - NodeBytes));
}

} // namespace

EntryData AllocateEntryData(std::uint32_t size, EntryBlockRing* ring)
{
    void* block = ring != nullptr ? ring->Take(NodeBytes + size) : nullptr;
    EntryBlockRing* source = block != nullptr ? ring : nullptr;
    if (block == nullptr) {
        block = AllocateBlock(NodeBytes + size);
    }
    if (block == nullptr) {
        return nullptr;
    }
    new (block) EntryQueue::Node{.next = nullptr, .entry = {}, .ring = source};
    return EntryData(static_cast<BYTE*>(block) + NodeBytes);
}

// Only a block whose record is not queued is freed: the queue moves a record
// out of its node before letting it go, so the node's own record is empty here.
void EntryDataDeleter::operator()(BYTE* data) const
{
    EntryQueue::Node* node = NodeOf(data);
    EntryBlockRing* ring = node->ring;
    node->~Node();
    if (ring != nullptr) {
        ring->Give(node);
    } else {
        FreeBlock(node);
    }
}

EntryQueue::~EntryQueue()
{
    DiscardAll();
}

// The records move; the limits and the waiting producers stay with `other`,
// which is empty now.
EntryQueue::EntryQueue(EntryQueue&& other) noexcept
    : head(std::exchange(other.head, nullptr)), tail(std::exchange(other.tail, nullptr)),
      nodeCount(std::exchange(other.nodeCount, 0)), queuedBytes(std::exchange(other.queuedBytes, 0)),
      lostRecordQueued(std::exchange(other.lostRecordQueued, false)),
      recordsBeforeLost(std::exchange(other.recordsBeforeLost, 0)), lostRecord(std::move(other.lostRecord))
{
    for (std::size_t kind = 0; kind < KindsCounted; ++kind) {
        kindBytes[kind] = std::exchange(other.kindBytes[kind], 0);
    }
    if (other.waitingProducers > 0) {
        other.roomMade.WakeAll();
    }
}

std::size_t EntryQueue::QueuedBytes(EntryKind kind) const
{
    return KindIndex(kind) < KindsCounted ? kindBytes[KindIndex(kind)] : 0;
}

void EntryQueue::ReleaseWaiters()
{
    ++releases;
    if (waitingProducers > 0) {
        roomMade.WakeAll();
    }
}

void EntryQueue::RoomMade(EntryKind kind)
{
    if (waitingProducers > 0 && (queuedBytes <= limits.resumeBytes || QueuedBytes(kind) == 0)) {
        roomMade.WakeAll();
    }
}

void EntryQueue::Push(MuxEntry entry)
{
    if (entry.data == nullptr) {
        if (!lostRecordQueued) {
            lostRecordQueued = true;
            recordsBeforeLost = nodeCount;
            lostRecord = std::move(entry);
        }
        return;
    }
    Node* node = NodeOf(entry.data.get());
    queuedBytes += entry.size;
    if (KindIndex(entry.kind) < KindsCounted) {
        kindBytes[KindIndex(entry.kind)] += entry.size;
    }
    node->next = nullptr;
    node->entry = std::move(entry);
    if (tail == nullptr) {
        head = node;
    } else {
        tail->next = node;
    }
    tail = node;
    ++nodeCount;
}

const MuxEntry& EntryQueue::PeekFront() const
{
    if (lostRecordQueued && recordsBeforeLost == 0) {
        return lostRecord;
    }
    return head->entry;
}

MuxEntry EntryQueue::PopFront()
{
    if (lostRecordQueued && recordsBeforeLost == 0) {
        lostRecordQueued = false;
        return std::move(lostRecord);
    }
    Node* front = head;
    head = front->next;
    if (head == nullptr) {
        tail = nullptr;
    }
    --nodeCount;
    if (lostRecordQueued) {
        --recordsBeforeLost;
    }
    queuedBytes -= front->entry.size;
    if (KindIndex(front->entry.kind) < KindsCounted) {
        kindBytes[KindIndex(front->entry.kind)] -= front->entry.size;
    }
    RoomMade(front->entry.kind);
    return std::move(front->entry);
}

EntryQueue EntryQueue::TakeAll()
{
    return EntryQueue(std::move(*this));
}

void EntryQueue::DiscardAll()
{
    while (!IsEmpty()) {
        PopFront();
    }
}

} // namespace orvelle

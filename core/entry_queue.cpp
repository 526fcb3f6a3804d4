#include "core/entry_queue.h"

#include "platform/heap.h"

#include <cstddef>
#include <new>
#include <utility>

namespace orvelle {

// The front of every entry block: the queue's link and the record itself.
struct EntryQueue::Node {
    Node* next = nullptr;
    MuxEntry entry;
};

namespace {

// The entry's bytes follow the node, aligned as any heap block is.
constexpr std::size_t NodeBytes =
    (sizeof(EntryQueue::Node) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

EntryQueue::Node* NodeOf(BYTE* data)
{
    return reinterpret_cast<EntryQueue::Node*>(data - NodeBytes);
}

} // namespace

BYTE* AllocateEntryData(std::uint32_t size)
{
    void* block = AllocateBlock(NodeBytes + size);
    if (block == nullptr) {
        return nullptr;
    }
    new (block) EntryQueue::Node;
    return static_cast<BYTE*>(block) + NodeBytes;
}

void FreeEntryData(BYTE* data)
{
    if (data != nullptr) {
        FreeBlock(NodeOf(data));
    }
}

EntryQueue::~EntryQueue()
{
    DiscardAll();
}

EntryQueue::EntryQueue(EntryQueue&& other) noexcept
    : head(std::exchange(other.head, nullptr)), tail(std::exchange(other.tail, nullptr)),
      nodeCount(std::exchange(other.nodeCount, 0)), queuedBytes(std::exchange(other.queuedBytes, 0)),
      lostRecordQueued(std::exchange(other.lostRecordQueued, false)),
      recordsBeforeLost(std::exchange(other.recordsBeforeLost, 0)),
      lostRecord(std::exchange(other.lostRecord, MuxEntry{}))
{}

void EntryQueue::Push(const MuxEntry& entry)
{
    if (entry.data == nullptr) {
        if (!lostRecordQueued) {
            lostRecordQueued = true;
            recordsBeforeLost = nodeCount;
            lostRecord = entry;
        }
        return;
    }
    Node* node = NodeOf(entry.data);
    node->next = nullptr;
    node->entry = entry;
    if (tail == nullptr) {
        head = node;
    } else {
        tail->next = node;
    }
    tail = node;
    ++nodeCount;
    queuedBytes += entry.size;
}

MuxEntry EntryQueue::PeekFront() const
{
    if (lostRecordQueued && recordsBeforeLost == 0) {
        return lostRecord;
    }
    return head->entry;
}

void EntryQueue::PopFront()
{
    if (lostRecordQueued && recordsBeforeLost == 0) {
        lostRecordQueued = false;
        lostRecord = MuxEntry{};
        return;
    }
    Node* front = head;
    head = front->next;
    if (head == nullptr) {
        tail = nullptr;
    }
    --nodeCount;
    queuedBytes -= front->entry.size;
    if (lostRecordQueued) {
        --recordsBeforeLost;
    }
}

EntryQueue EntryQueue::TakeAll()
{
    return EntryQueue(std::move(*this));
}

void EntryQueue::DiscardAll()
{
    Node* node = head;
    while (node != nullptr) {
        Node* next = node->next;
        FreeBlock(node);
        node = next;
    }
    head = nullptr;
    tail = nullptr;
    nodeCount = 0;
    queuedBytes = 0;
    lostRecordQueued = false;
    recordsBeforeLost = 0;
    lostRecord = MuxEntry{};
}

} // namespace orvelle

// The process heap, for the blocks the module owns (queued entries, byte
// buffers). In the native build these calls honour the test support's faults.
#pragma once

#include "platform/win_types.h"

#include <memory>

#ifndef _WIN32
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
#endif

namespace orvelle {

// Null when the heap has no room.
inline void* AllocateBlock(SIZE_T bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

// `block` grown or shrunk to `bytes`, its contents kept, possibly moved; null
// when the heap has no room, and `block` is then left as it was. A null
// `block` gives a new one (HeapReAlloc itself refuses a null block).
inline void* ResizeBlock(void* block, SIZE_T bytes)
{
    return block == nullptr ? AllocateBlock(bytes) : HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}

inline void FreeBlock(void* block)
{
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

struct HeapBlockDeleter {
    void operator()(void* block) const { FreeBlock(block); }
};

// A block from the process heap, freed when the owner goes.
template <typename T>
using HeapBlockPtr = std::unique_ptr<T, HeapBlockDeleter>;

} // namespace orvelle

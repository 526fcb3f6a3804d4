/*
 * Implements the task memory and process heap calls on malloc, with fault sites that make
 * allocations return null on demand and a running count of heap blocks.
 */
#include "platform/com.h"
#include "platform/heap.h"
#include "platform/native/fault_points.h"
#include "platform/native/large_blocks.h"

#include <cstdlib>

using orvelle::test::CountHeapBlocks;
using orvelle::test::FaultSite;
using orvelle::test::ShouldFail;

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    if (ShouldFail(FaultSite::TaskMemAlloc)) {
        return nullptr;
    }
    // A size of 0 still yields a real block, so null means failure.
    return std::malloc(size == 0 ? 1 : size);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size)
{
    if (ShouldFail(FaultSite::TaskMemAlloc)) {
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
}

void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}

HANDLE GetProcessHeap()
{
    // Only the address matters, as a non-null handle; the heap calls ignore it.
    static int processHeap;
    return &processHeap;
}

LPVOID HeapAlloc(HANDLE, DWORD, SIZE_T bytes)
{
    if (ShouldFail(FaultSite::HeapAlloc)) {
        return nullptr;
    }
    void* block = orvelle::native::AllocateMaybeLarge(bytes);
    // Only successes count, and HeapFree skips null, which keeps the count balanced.
    if (block != nullptr) {
        CountHeapBlocks(1);
    }
    return block;
}

LPVOID HeapReAlloc(HANDLE, DWORD, LPVOID block, SIZE_T bytes)
{
    if (ShouldFail(FaultSite::HeapAlloc)) {
        return nullptr;
    }
    return orvelle::native::AdviseHugePages(std::realloc(block, bytes == 0 ? 1 : bytes), bytes);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block)
{
    if (block != nullptr) {
        CountHeapBlocks(-1);
    }
    std::free(block);
    return TRUE;
}

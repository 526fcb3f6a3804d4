#include "platform/com.h"
#include "platform/heap.h"
#include "platform/native/fault_points.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

using orvelle::test::CountHeapBlocks;
using orvelle::test::FaultSite;
using orvelle::test::ShouldFail;

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    if (ShouldFail(FaultSite::TaskMemAlloc)) {
        return nullptr;
    }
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
    static int processHeap;
    return &processHeap;
}

namespace {

// Blocks this large (the recording's rings and read windows, used from end
// to end for as long as they live) are backed by huge pages where the system
// offers them: one page fault for 2 MiB instead of one for every 4 KiB.
constexpr SIZE_T HugePageBlockBytes = SIZE_T{4} << 20;

void* AdvisedForSize(void* block, SIZE_T bytes)
{
    if (block != nullptr && bytes >= HugePageBlockBytes) {
        constexpr std::uintptr_t pageBytes = 4096;
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + pageBytes - 1) & ~(pageBytes - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(pageBytes - 1);
        // Advice only: without it the block is the same, in small pages.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return block;
}

} // namespace

LPVOID HeapAlloc(HANDLE, DWORD, SIZE_T bytes)
{
    if (ShouldFail(FaultSite::HeapAlloc)) {
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        CountHeapBlocks(1);
    }
    return AdvisedForSize(block, bytes);
}

LPVOID HeapReAlloc(HANDLE, DWORD, LPVOID block, SIZE_T bytes)
{
    if (ShouldFail(FaultSite::HeapAlloc)) {
        return nullptr;
    }
    return AdvisedForSize(std::realloc(block, bytes == 0 ? 1 : bytes), bytes);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block)
{
    if (block != nullptr) {
        CountHeapBlocks(-1);
    }
    std::free(block);
    return TRUE;
}

#include "platform/native/large_blocks.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace orvelle::native {

void* AllocateMaybeLarge(std::size_t bytes)
{
    if (bytes < HugePageBytes) {
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    // Whole huge pages, so that none of the block is left in small ones.
    const std::size_t rounded = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    if (rounded < bytes) {
        return nullptr;
    }
    return AdviseHugePages(std::aligned_alloc(HugePageBytes, rounded), rounded);
}

void* AdviseHugePages(void* block, std::size_t bytes)
{
    if (block != nullptr && bytes >= HugePageBytes) {
        constexpr std::uintptr_t pageBytes = 4096;
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + pageBytes - 1) & ~(pageBytes - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(pageBytes - 1);
        // Advice only: without it the block is the same, in small pages.
        if (end > start) {
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
    }
    return block;
}

} // namespace orvelle::native

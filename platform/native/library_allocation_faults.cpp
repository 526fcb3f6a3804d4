// Linked into a test executable (target orvelle_library_allocation_faults),
// this makes operator new honour the LibraryAllocation fault site: it throws
// std::bad_alloc, as it does when memory runs out, so that tests can see
// what the native calls built on the C++ library answer then. It must be
// part of the executable itself: there it takes the place of the C++
// library's (and a sanitizer runtime's) operator new and delete for the
// executable and for every shared library it loads.
#include "platform/native/fault_points.h"

#include <cstdlib>
#include <new>

using orvelle::test::FaultSite;
using orvelle::test::ShouldFail;

void* operator new(std::size_t bytes)
{
    if (ShouldFail(FaultSite::LibraryAllocation)) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t bytes)
{
    return ::operator new(bytes);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

// The forms that answer null instead of throwing take the same road, so that
// every block comes from, and goes back to, one allocator.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new[](bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

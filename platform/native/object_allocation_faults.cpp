// Linked into a test executable (target orvelle_allocation_faults), this
// makes new (std::nothrow) honour the HeapAlloc fault site, so tests can make
// object creation fail. It must be part of the executable itself: there it
// takes the place of the C++ library's and a sanitizer runtime's versions for
// the executable and for every shared library it loads.
#include "platform/native/fault_points.h"

#include <new>

using orvelle::test::FaultSite;
using orvelle::test::ShouldFail;

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    if (ShouldFail(FaultSite::HeapAlloc)) {
        return nullptr;
    }
    try {
        return ::operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    if (ShouldFail(FaultSite::HeapAlloc)) {
        return nullptr;
    }
    try {
        return ::operator new[](bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

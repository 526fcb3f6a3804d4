// Failure injection for the native build's tests: make chosen platform calls
// fail the way the real system would (null allocation, no thread, no event).
#pragma once

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/native/testing/scoped_reset.h"

namespace orvelle::test {

enum class FaultSite {
    TaskMemAlloc,   // CoTaskMemAlloc and CoTaskMemRealloc return null
    HeapAlloc,      // the project's own heap blocks (entries, buffers), and objects from
                    // new (std::nothrow) in tests linking orvelle_allocation_faults
    ThreadCreation, // CreateThread returns null
    EventCreation,  // CreateEventW returns null
    CreateInstance, // CoCreateInstance fails with E_OUTOFMEMORY
    RegistryWrite,  // registry creates and sets fail with ERROR_ACCESS_DENIED
    MapperCall,     // filter mapper methods fail with E_FAIL
    ComInitialize,  // CoInitialize fails with RPC_E_CHANGED_MODE
    // operator new throws std::bad_alloc, in tests linking orvelle_library_allocation_faults:
    // the C++ library's strings, containers and threads run out of memory
    LibraryAllocation,
    Count
};

// After `callsToPass` more calls at `site` succeed, the next `callsToFail`
// calls fail (a negative count fails every later call).
void InjectFault(FaultSite site, long callsToPass, long callsToFail = 1);

// Calls seen at `site` since the last reset.
long CallsSeen(FaultSite site);

// CoCreateInstance of `classId` answers `result` (a failure code) until the
// faults are reset; other classes are created as usual.
void InjectClassFault(REFCLSID classId, HRESULT result);

// Clears every injected fault and every counter.
void ResetFaults();

// Blocks from HeapAlloc not yet given back with HeapFree. Not cleared by
// ResetFaults: a test compares it before and after to see every block freed once.
long HeapBlocksInUse();

// Resets on entry and on exit, so that no fault outlives the test.
using ScopedFaults = ScopedReset<ResetFaults>;

} // namespace orvelle::test

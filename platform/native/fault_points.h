// Where the native platform asks whether the test support wants a call to fail.
// Product code never sees this; tests steer it through testing/faults.h.
#pragma once

#include "platform/native/testing/faults.h"

namespace orvelle::test {

// Counts one call at `site` and answers whether it is to fail.
bool ShouldFail(FaultSite site);

// Keeps the count behind HeapBlocksInUse: +1 for a block handed out, -1 for one freed.
void CountHeapBlocks(long change);

// The failure planned for creating `classId`, or S_OK when there is none.
HRESULT PlannedClassFault(REFCLSID classId);

} // namespace orvelle::test

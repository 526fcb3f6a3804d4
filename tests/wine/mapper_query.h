// What graph building sees of the system's filter mapper: the filters offered
// for an input pin of one media type at or above a merit floor.
#pragma once

#include "platform/com.h"
#include "platform/windows_sdk.h"

#include <vector>

namespace orvelle::wine {

// Appends to `found` the class ids of the registered filters that have an
// input pin taking majorType/subtype and a merit of at least meritFloor.
HRESULT FindFiltersForInput(IFilterMapper2* mapper, REFGUID majorType, REFGUID subtype, DWORD meritFloor,
                            std::vector<CLSID>* found);

} // namespace orvelle::wine

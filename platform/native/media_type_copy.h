// Deep copies of AM_MEDIA_TYPE for the samples of the native allocator. The
// record and its format block come from CoTaskMemAlloc, so a copy can be
// handed to a caller who frees it the usual way.
#pragma once

#include "platform/dshow_types.h"

namespace orvelle::native {

// A copy of `source` with its own format block and a reference on pUnk.
// E_INVALIDARG for a format size without a format block, E_OUTOFMEMORY.
HRESULT DuplicateMediaType(const AM_MEDIA_TYPE& source, AM_MEDIA_TYPE** copy);

// Frees a copy made by DuplicateMediaType (or handed out the same way).
void DeleteDuplicatedMediaType(AM_MEDIA_TYPE* copy);

} // namespace orvelle::native

// Copies of zero-terminated UTF-16 strings: into task memory for callers, and
// onto the heap for names an object keeps.
#pragma once

#include "platform/heap.h"
#include "platform/hresult.h"

namespace orvelle {

// Stores a CoTaskMemAlloc copy of `text` (terminator included) through `copy`;
// the caller frees it with CoTaskMemFree. E_OUTOFMEMORY leaves *copy null; a
// null `text` or `copy` gives E_POINTER.
HRESULT DuplicateWideString(LPCWSTR text, LPWSTR* copy);

// A heap copy of `text`, or null when `text` is null or there is no memory.
HeapBlockPtr<WCHAR> CopyWideString(LPCWSTR text);

} // namespace orvelle

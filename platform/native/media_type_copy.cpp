/*
 * Copies a media type record with its format block and a counted pUnk, and releases such a copy
 * again.
 */
#include "platform/native/media_type_copy.h"

#include <cstring>

namespace orvelle::native {

HRESULT DuplicateMediaType(const AM_MEDIA_TYPE& source, AM_MEDIA_TYPE** copy)
{
    *copy = nullptr;
    if (source.cbFormat != 0 && source.pbFormat == nullptr) {
        return E_INVALIDARG;
    }
    auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (record == nullptr) {
        return E_OUTOFMEMORY;
    }
    *record = source;
    // Cleared because a source with cbFormat 0 may still carry a pointer, which the copy would
    // otherwise share and later free.
    record->pbFormat = nullptr;
    if (source.cbFormat != 0) {
        record->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (record->pbFormat == nullptr) {
            CoTaskMemFree(record);
            return E_OUTOFMEMORY;
        }
        std::memcpy(record->pbFormat, source.pbFormat, source.cbFormat);
    }
    // Taken after the last allocation, so the failure path above has no reference to give back.
    if (record->pUnk != nullptr) {
        record->pUnk->AddRef();
    }
    *copy = record;
    return S_OK;
}

// Null is accepted, as ReplaceMediaType passes it when no type was held.
void DeleteDuplicatedMediaType(AM_MEDIA_TYPE* copy)
{
    if (copy == nullptr) {
        return;
    }
    CoTaskMemFree(copy->pbFormat);
    if (copy->pUnk != nullptr) {
        copy->pUnk->Release();
    }
    CoTaskMemFree(copy);
}

} // namespace orvelle::native

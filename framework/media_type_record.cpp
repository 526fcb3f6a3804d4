/*
 * Copies, frees and compares AM_MEDIA_TYPE records, where cbFormat alone tells whether a format
 * block is owned. AssignFrom empties the old record through ReleaseContents and then fills it
 * through DeepCopy, and DisposeAllocated runs ReleaseContents before it frees the record itself.
 * The two predicates only read their arguments; pin negotiation uses them to tell a finished type
 * from a pattern.
 */
#include "framework/media_type_record.h"

#include "platform/com.h"

#include <cstring>

namespace orvelle {

void SetDefaults(AM_MEDIA_TYPE& record)
{
    record.majortype = GUID_NULL;
    record.subtype = GUID_NULL;
    record.bFixedSizeSamples = TRUE;
    record.bTemporalCompression = FALSE;
    record.lSampleSize = 1;
    record.formattype = GUID_NULL;
    record.pUnk = nullptr;
    record.cbFormat = 0;
    record.pbFormat = nullptr;
}

HRESULT DeepCopy(AM_MEDIA_TYPE& destination, const AM_MEDIA_TYPE& source)
{
    // The plain assignment overwrites whatever the destination owned without freeing it, and for a
    // moment both records share the source's block and pUnk; the steps below end that sharing.
    destination = source;
    HRESULT result = S_OK;
    if (source.cbFormat != 0) {
        destination.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (destination.pbFormat == nullptr) {
            destination.cbFormat = 0;
            result = E_OUTOFMEMORY;
        } else {
            std::memcpy(destination.pbFormat, source.pbFormat, source.cbFormat);
        }
    }
    if (destination.pUnk != nullptr) {
        destination.pUnk->AddRef();
    }
    return result;
}

void ReleaseContents(AM_MEDIA_TYPE& record)
{
    if (record.cbFormat != 0) {
        CoTaskMemFree(record.pbFormat);
        record.cbFormat = 0;
        record.pbFormat = nullptr;
    }
    if (record.pUnk != nullptr) {
        record.pUnk->Release();
        record.pUnk = nullptr;
    }
}

void DisposeAllocated(AM_MEDIA_TYPE* record)
{
    if (record != nullptr) {
        ReleaseContents(*record);
        CoTaskMemFree(record);
    }
}

HRESULT AssignFrom(AM_MEDIA_TYPE& record, const AM_MEDIA_TYPE& other)
{
    // Without this test the release below would free the very block that is about to be copied.
    if (&record == &other) {
        return S_OK;
    }
    ReleaseContents(record);
    return FAILED(DeepCopy(record, other)) ? E_OUTOFMEMORY : S_OK;
}

bool IsIncomplete(const AM_MEDIA_TYPE& record)
{
    return IsEqualGUID(record.majortype, GUID_NULL) || IsEqualGUID(record.formattype, GUID_NULL);
}

bool MatchesTemplate(const AM_MEDIA_TYPE& record, const AM_MEDIA_TYPE& pattern)
{
    if (!IsEqualGUID(pattern.majortype, GUID_NULL) && !IsEqualGUID(pattern.majortype, record.majortype)) {
        return false;
    }
    if (!IsEqualGUID(pattern.subtype, GUID_NULL) && !IsEqualGUID(pattern.subtype, record.subtype)) {
        return false;
    }
    if (IsEqualGUID(pattern.formattype, GUID_NULL)) {
        return true;
    }
    // The sizes are compared before memcmp runs: a pattern of 88 bytes against a record of 40 is
    // refused here, so the shorter block is not read past its end.
    if (!IsEqualGUID(pattern.formattype, record.formattype) || pattern.cbFormat != record.cbFormat) {
        return false;
    }
    return pattern.cbFormat == 0 || std::memcmp(pattern.pbFormat, record.pbFormat, pattern.cbFormat) == 0;
}

} // namespace orvelle

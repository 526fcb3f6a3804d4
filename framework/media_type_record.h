// AM_MEDIA_TYPE with ownership rules. A record owns its format block (from
// CoTaskMemAlloc) exactly when cbFormat is non-zero, and holds one reference on
// a non-null pUnk. The operations work on any AM_MEDIA_TYPE; none locks.
#pragma once

#include "platform/dshow_types.h"

#include <memory>

namespace orvelle {

// Every field zero, then bFixedSizeSamples TRUE and lSampleSize 1. Releases
// nothing: for fresh or emptied records only.
void SetDefaults(AM_MEDIA_TYPE& record);

// Copies every field and gives the destination its own format block and pUnk
// reference. Without memory for the block the destination has none
// (cbFormat 0), still holds its pUnk reference, and E_OUTOFMEMORY is returned.
HRESULT DeepCopy(AM_MEDIA_TYPE& destination, const AM_MEDIA_TYPE& source);

// Frees the format block and releases pUnk; the GUIDs and sizes stay.
void ReleaseContents(AM_MEDIA_TYPE& record);

// ReleaseContents, then CoTaskMemFree of the record itself; null is allowed.
void DisposeAllocated(AM_MEDIA_TYPE* record);

// Replaces `record` with a deep copy of `other`; assigning a record to itself
// changes nothing. E_OUTOFMEMORY when the format block cannot be copied.
HRESULT AssignFrom(AM_MEDIA_TYPE& record, const AM_MEDIA_TYPE& other);

// True when the major type or the format type is GUID_NULL.
bool IsIncomplete(const AM_MEDIA_TYPE& record);

// True when `record` fits `pattern`, whose GUID_NULL GUIDs are wildcards; a
// given format type also requires an equal format block.
bool MatchesTemplate(const AM_MEDIA_TYPE& record, const AM_MEDIA_TYPE& pattern);

// An AM_MEDIA_TYPE that is set to defaults when made and released when gone.
class MediaTypeRecord : public AM_MEDIA_TYPE {
public:
    MediaTypeRecord() { SetDefaults(*this); }
    ~MediaTypeRecord() { ReleaseContents(*this); }
    MediaTypeRecord(const MediaTypeRecord&) = delete;
    MediaTypeRecord& operator=(const MediaTypeRecord&) = delete;
};

struct AllocatedMediaTypeDeleter {
    void operator()(AM_MEDIA_TYPE* record) const { DisposeAllocated(record); }
};

// A record that someone allocated with CoTaskMemAlloc and handed to us.
using AllocatedMediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, AllocatedMediaTypeDeleter>;

} // namespace orvelle

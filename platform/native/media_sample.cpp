/*
 * Holds one pooled buffer's data pointer together with its times, flags and media type, and
 * answers the IMediaSample2 calls on them. Single setters and SetProperties write the same fields,
 * which the getters and GetProperties read back. Presence is mostly kept as AM_SAMPLE_* bits in
 * sampleFlags; media times have a bool of their own. Dropping the last reference leads through
 * LastReleased to the allocator's ReleaseBuffer, which calls Recycle before the sample can be
 * handed out again.
 */
#include "platform/native/media_sample.h"

#include "platform/hresult_checks.h"
#include "platform/native/media_type_copy.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace orvelle::native {
namespace {

// SetTime clears both bits before setting either again, so a new start never keeps the stop time
// of an earlier one.
constexpr DWORD timeFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;

// Whether the first `size` bytes of a properties record hold `field` whole.
template <typename Field>
bool Holds(DWORD size, std::size_t offset, const Field&)
{
    // The end of the field counts, not its start: lActual lies at offset 12 and is 4 bytes long,
    // so 16 bytes hold it while 14 do not and the field is ignored.
    return size >= offset + sizeof(Field);
}

// offsetof needs the member's name, hence the macro.
#define HOLDS(size, record, field) Holds(size, offsetof(AM_SAMPLE2_PROPERTIES, field), (record).field)

} // namespace

// actualLength starts at the full buffer size, the same value Recycle restores.
MediaSample::MediaSample(IMemAllocator* allocator, std::unique_ptr<BYTE, decltype(&std::free)> block, BYTE* data,
                         LONG length)
    : owner(allocator), storage(std::move(block)), buffer(data), size(length), actualLength(length)
{}

MediaSample::~MediaSample()
{
    // A free sample has no type left after Recycle, and the call accepts null.
    DeleteDuplicatedMediaType(mediaType);
}

void MediaSample::Recycle()
{
    // Goes through ReplaceMediaType so that the copy is freed and its pUnk reference dropped, not
    // just forgotten.
    ReplaceMediaType(nullptr);
    sampleFlags = 0;
    typeSpecificFlags = 0;
    streamId = AM_STREAM_MEDIA;
    actualLength = size;
    startTime = 0;
    stopTime = 0;
    mediaTimeValid = false;
    mediaStart = 0;
    mediaStop = 0;
}

IUnknown* MediaSample::InterfaceFor(REFIID riid)
{
    // IMediaSample2 derives from the other two interfaces, so one pointer serves all three and the
    // object keeps a single COM identity.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample) ||
        IsEqualGUID(riid, IID_IMediaSample2)) {
        return static_cast<IMediaSample2*>(this);
    }
    return nullptr;
}

void MediaSample::LastReleased()
{
    // May free this sample (after a Decommit): nothing of it is touched after.
    owner->ReleaseBuffer(this);
}

HRESULT STDMETHODCALLTYPE MediaSample::GetPointer(BYTE** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = buffer;
    return S_OK;
}

LONG STDMETHODCALLTYPE MediaSample::GetSize()
{
    return size;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (start == nullptr || stop == nullptr) {
        return E_POINTER;
    }
    if ((sampleFlags & AM_SAMPLE_TIMEVALID) == 0) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *start = startTime;
    // Without a stop time the caller still gets a usable range, one unit long: a start of 500
    // yields a stop of 501. VFW_S_NO_STOP_TIME is a success code, so SUCCEEDED alone does not tell
    // the two cases apart.
    if ((sampleFlags & AM_SAMPLE_STOPVALID) == 0) {
        *stop = startTime + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = stopTime;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    sampleFlags &= ~timeFlags;
    // A null start removes both times, even when a stop is passed.
    if (start == nullptr) {
        return S_OK;
    }
    startTime = *start;
    sampleFlags |= AM_SAMPLE_TIMEVALID;
    if (stop != nullptr) {
        stopTime = *stop;
        sampleFlags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT MediaSample::FlagAnswer(DWORD flag) const
{
    return (sampleFlags & flag) != 0 ? S_OK : S_FALSE;
}

void MediaSample::ChangeFlag(DWORD flag, BOOL set)
{
    // Any nonzero BOOL sets the flag, not just TRUE; the other bits are left as they are.
    sampleFlags = set != FALSE ? (sampleFlags | flag) : (sampleFlags & ~flag);
}

HRESULT STDMETHODCALLTYPE MediaSample::IsSyncPoint()
{
    return FlagAnswer(AM_SAMPLE_SPLICEPOINT);
}

HRESULT STDMETHODCALLTYPE MediaSample::SetSyncPoint(BOOL isSyncPoint)
{
    ChangeFlag(AM_SAMPLE_SPLICEPOINT, isSyncPoint);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsPreroll()
{
    return FlagAnswer(AM_SAMPLE_PREROLL);
}

HRESULT STDMETHODCALLTYPE MediaSample::SetPreroll(BOOL isPreroll)
{
    ChangeFlag(AM_SAMPLE_PREROLL, isPreroll);
    return S_OK;
}

LONG STDMETHODCALLTYPE MediaSample::GetActualDataLength()
{
    return actualLength;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetActualDataLength(LONG length)
{
    // Both ends are allowed: a buffer of 1024 bytes takes lengths from 0 to 1024. A refused length
    // leaves the old one in place.
    if (length < 0 || length > size) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    actualLength = length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaType(AM_MEDIA_TYPE** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // S_FALSE with a null result means that no type is attached. Otherwise the caller gets a copy
    // of its own to free, independent of later changes to the sample.
    if (mediaType == nullptr) {
        return S_FALSE;
    }
    return DuplicateMediaType(*mediaType, out);
}

// Takes ownership of `replacement`, which must be null or a DuplicateMediaType copy. The flag is
// derived from the new pointer here, which keeps the two in step.
void MediaSample::ReplaceMediaType(AM_MEDIA_TYPE* replacement)
{
    DeleteDuplicatedMediaType(std::exchange(mediaType, replacement));
    ChangeFlag(AM_SAMPLE_TYPECHANGED, mediaType != nullptr);
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaType(AM_MEDIA_TYPE* type)
{
    AM_MEDIA_TYPE* copy = nullptr;
    if (type != nullptr) {
        // Copying comes before the old type is freed: a failure leaves the sample unchanged, and
        // `type` may even be the record the sample holds now, as GetProperties exposes it.
        RETURN_IF_FAILED(DuplicateMediaType(*type, &copy));
    }
    ReplaceMediaType(copy);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsDiscontinuity()
{
    return FlagAnswer(AM_SAMPLE_DATADISCONTINUITY);
}

HRESULT STDMETHODCALLTYPE MediaSample::SetDiscontinuity(BOOL isDiscontinuity)
{
    ChangeFlag(AM_SAMPLE_DATADISCONTINUITY, isDiscontinuity);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop)
{
    if (start == nullptr || stop == nullptr) {
        return E_POINTER;
    }
    if (!mediaTimeValid) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    *start = mediaStart;
    *stop = mediaStop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop)
{
    // A null start withdraws the media times. With a start, the stop is required too, unlike in
    // SetTime, and a missing one changes nothing.
    if (start == nullptr) {
        mediaTimeValid = false;
        return S_OK;
    }
    if (stop == nullptr) {
        return E_POINTER;
    }
    mediaStart = *start;
    mediaStop = *stop;
    mediaTimeValid = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetProperties(DWORD requested, BYTE* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    AM_SAMPLE2_PROPERTIES record{};
    // A short request gets the leading bytes of the record and cbData says how many; a request of
    // 0 writes nothing and still succeeds.
    record.cbData = requested < sizeof(record) ? requested : static_cast<DWORD>(sizeof(record));
    record.dwTypeSpecificFlags = typeSpecificFlags;
    record.dwSampleFlags = sampleFlags;
    record.lActual = actualLength;
    record.tStart = startTime;
    record.tStop = stopTime;
    record.dwStreamId = streamId;
    // This is the sample's own record, not a copy: the caller must not free it, and it is gone
    // once the type is replaced or the sample recycled.
    record.pMediaType = mediaType;
    record.pbBuffer = buffer;
    record.cbBuffer = size;
    std::memcpy(out, &record, record.cbData);
    return S_OK;
}

// Applies the fields that the first `given` bytes hold, all or none: a record
// that changes the buffer, overflows it or whose type cannot be copied changes
// nothing.
HRESULT STDMETHODCALLTYPE MediaSample::SetProperties(DWORD given, const BYTE* in)
{
    if (in == nullptr) {
        return E_POINTER;
    }
    AM_SAMPLE2_PROPERTIES record{};
    // The length argument decides what is read; the cbData inside the record is not consulted.
    // Bytes beyond `used` stay zero.
    const DWORD used = given < sizeof(record) ? given : static_cast<DWORD>(sizeof(record));
    std::memcpy(&record, in, used);
    // The flags are the least a record must bring, which takes 12 bytes.
    if (!HOLDS(used, record, dwSampleFlags)) {
        return E_INVALIDARG;
    }
    if ((HOLDS(used, record, pbBuffer) && record.pbBuffer != buffer) ||
        (HOLDS(used, record, cbBuffer) && record.cbBuffer != size)) {
        return E_INVALIDARG;
    }
    if (HOLDS(used, record, lActual) && (record.lActual < 0 || record.lActual > size)) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    // The copy is the last step that can fail, so no error path has to free it, and the fields are
    // written only after it.
    const bool typeGiven = HOLDS(used, record, pMediaType);
    AM_MEDIA_TYPE* copy = nullptr;
    if (typeGiven && (record.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0) {
        if (record.pMediaType == nullptr) {
            return E_INVALIDARG;
        }
        RETURN_IF_FAILED(DuplicateMediaType(*record.pMediaType, &copy));
    }

    if (HOLDS(used, record, dwTypeSpecificFlags)) {
        typeSpecificFlags = record.dwTypeSpecificFlags;
    }
    // Without a type field the held type stays, and so does its flag.
    sampleFlags = (record.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (sampleFlags & AM_SAMPLE_TYPECHANGED);
    // Without AM_SAMPLE_TYPECHANGED in the record `copy` is null, so a record long enough to hold
    // the type field then removes the held type.
    if (typeGiven) {
        ReplaceMediaType(copy);
    }
    if (HOLDS(used, record, lActual)) {
        actualLength = record.lActual;
    }
    if (HOLDS(used, record, tStart)) {
        startTime = record.tStart;
    }
    if (HOLDS(used, record, tStop)) {
        stopTime = record.tStop;
    }
    if (HOLDS(used, record, dwStreamId)) {
        streamId = record.dwStreamId;
    }
    return S_OK;
}

} // namespace orvelle::native

// One buffer of the native memory allocator, with its times and flags. The
// allocator owns the sample while it is free; a holder owns it while it is out.
// A sample is used by one holder at a time; the allocator's lock orders its
// hand-over between threads, and its reference count is atomic.
#pragma once

#include "platform/dshow_allocator.h"
#include "platform/native/native_object.h"

#include <cstdlib>
#include <memory>

namespace orvelle::native {

class MediaSample final : public NativeObject<IMediaSample2> {
public:
    // `storage` is the block that holds the `size` bytes at `buffer` and the
    // allocator's prefix before them.
    MediaSample(IMemAllocator* owner, std::unique_ptr<BYTE, decltype(&std::free)> storage, BYTE* buffer, LONG size);
    ~MediaSample() override;

    // Called by the allocator under its lock. HandOut gives the sample its one
    // reference, the holder's; Recycle, as it comes back, puts every property
    // back to its initial value, so the next holder starts clean.
    void HandOut() { SetReferences(1); }
    void Recycle();
    using NativeObject::References;

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL isSyncPoint) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL isPreroll) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** mediaType) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL isDiscontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* properties) override;
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) override;

private:
    IUnknown* InterfaceFor(REFIID riid) override;
    // The last Release gives the sample back to its allocator.
    void LastReleased() override;
    HRESULT FlagAnswer(DWORD flag) const;
    void ChangeFlag(DWORD flag, BOOL set);
    void ReplaceMediaType(AM_MEDIA_TYPE* replacement);

    IMemAllocator* const owner; // outlives the sample: it holds a reference while the sample is out
    const std::unique_ptr<BYTE, decltype(&std::free)> storage;
    BYTE* const buffer;
    const LONG size;

    // AM_SAMPLE_* flags; AM_SAMPLE_TYPECHANGED is set exactly while mediaType is.
    DWORD sampleFlags = 0;
    DWORD typeSpecificFlags = 0;
    DWORD streamId = AM_STREAM_MEDIA;
    LONG actualLength;
    REFERENCE_TIME startTime = 0;
    REFERENCE_TIME stopTime = 0;
    bool mediaTimeValid = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    AM_MEDIA_TYPE* mediaType = nullptr; // a DuplicateMediaType copy
};

} // namespace orvelle::native

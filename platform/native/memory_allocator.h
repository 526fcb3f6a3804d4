// The memory allocator class of the native runtime (CLSID_MemoryAllocator): a
// fixed pool of samples, each with its own block. Every method may be called
// from any thread; one mutex guards the pool, and GetBuffer waits on a
// condition variable for a sample to come back.
#pragma once

#include "platform/dshow_allocator.h"
#include "platform/native/media_sample.h"
#include "platform/native/native_object.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvelle::native {

// The built-in class's create function.
HRESULT CreateMemoryAllocator(REFIID riid, void** object);

class MemoryAllocator final : public NativeObject<IMemAllocator> {
public:
    MemoryAllocator() = default;
    ~MemoryAllocator() override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    // Samples that are out stay usable; they are freed as they come back.
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** buffer, REFERENCE_TIME* startTime, REFERENCE_TIME* endTime,
                                        DWORD flags) override;
    // Takes back a sample of this allocator whose last reference is gone;
    // E_INVALIDARG for any other sample.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* buffer) override;

private:
    IUnknown* InterfaceFor(REFIID riid) override;
    MediaSample* MakeSample();

    std::mutex lock;
    std::condition_variable sampleReturned;
    ALLOCATOR_PROPERTIES properties{};
    bool committed = false;
    unsigned long decommits = 0; // lets a waiting GetBuffer see a Decommit that a Commit already followed
    std::vector<MediaSample*> freeSamples;
    std::vector<MediaSample*> samplesOut; // each holds a reference on the allocator
};

} // namespace orvelle::native

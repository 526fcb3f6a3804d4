/*
 * Runs a fixed pool of samples through the cycle SetProperties, Commit, GetBuffer, release,
 * Decommit. Each sample is on freeSamples or samplesOut, and moves between them under the lock. A
 * sample's last Release arrives in ReleaseBuffer, which returns it to the pool or, after a
 * Decommit, deletes it. Each sample out holds a reference on the allocator, so the allocator
 * outlives it.
 */
#include "platform/native/memory_allocator.h"

#include "platform/native/large_blocks.h"
#include "platform/native/no_throw.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace orvelle::native {
namespace {

bool IsPowerOfTwo(LONG value)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. Zero is
    // excluded first, which also keeps RoundUp from dividing by it.
    return value > 0 && (value & (value - 1)) == 0;
}

std::int64_t RoundUp(std::int64_t value, std::int64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

HRESULT CreateMemoryAllocator(REFIID riid, void** object)
{
    return CreateNativeObject<MemoryAllocator>(riid, object);
}

MemoryAllocator::~MemoryAllocator()
{
    // Samples out hold a reference, so every sample is back by now.
    for (MediaSample* sample : freeSamples) {
        delete sample;
    }
}

IUnknown* MemoryAllocator::InterfaceFor(REFIID riid)
{
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMemAllocator)) {
        return static_cast<IMemAllocator*>(this);
    }
    return nullptr;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    return WithHResult([&]() -> HRESULT {
        if (request == nullptr || actual == nullptr) {
            return E_POINTER;
        }
        const ALLOCATOR_PROPERTIES wanted = *request;
        if (wanted.cBuffers < 0 || wanted.cbBuffer < 0 || wanted.cbPrefix < 0) {
            return E_INVALIDARG;
        }
        if (!IsPowerOfTwo(wanted.cbAlign)) {
            return VFW_E_BADALIGN;
        }
        // Each buffer's prefix and data together fill whole alignment units.
        const std::int64_t span = RoundUp(std::int64_t{wanted.cbBuffer} + wanted.cbPrefix, wanted.cbAlign);
        // The sum is taken in 64 bits because two large LONG values can exceed a LONG. The extra
        // alignment leaves room for the padding MakeSample adds.
        if (span + wanted.cbAlign > std::numeric_limits<LONG>::max()) {
            return E_INVALIDARG;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (committed) {
            return VFW_E_ALREADY_COMMITTED;
        }
        // Samples still out would rejoin the pool at the next Commit with their old size, so the
        // properties must not change under them.
        if (!samplesOut.empty()) {
            return VFW_E_BUFFERS_OUTSTANDING;
        }
        properties = wanted;
        // The buffer grows to use up the rounding: 1000 bytes with a prefix of 10 and an alignment
        // of 16 give a span of 1024, so cbBuffer becomes 1014. The caller learns this through
        // `actual`.
        properties.cbBuffer = static_cast<LONG>(span - wanted.cbPrefix);
        *actual = properties;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* out)
{
    return WithHResult([&]() -> HRESULT {
        if (out == nullptr) {
            return E_POINTER;
        }
        std::lock_guard<std::mutex> guard(lock);
        *out = properties;
        return S_OK;
    });
}

// The block holds the prefix and the data, with room to align the start of
// the prefix, which is where the system's allocator applies the alignment.
MediaSample* MemoryAllocator::MakeSample()
{
    const auto alignment = static_cast<std::uintptr_t>(properties.cbAlign);
    // At most alignment - 1 bytes go to padding. With prefix 10, buffer 1014 and alignment 16 the
    // block has 1039 bytes.
    const std::size_t blockSize =
        static_cast<std::size_t>(properties.cbPrefix) + static_cast<std::size_t>(properties.cbBuffer) + alignment - 1;
    std::unique_ptr<BYTE, decltype(&std::free)> block(static_cast<BYTE*>(AllocateMaybeLarge(blockSize)), &std::free);
    if (!block) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(block.get());
    // A start 8 bytes past a 16-byte boundary needs 8 bytes of padding. The outer remainder turns
    // the 16 of an already aligned start into 0.
    const std::uintptr_t padding = (alignment - start % alignment) % alignment;
    BYTE* data = block.get() + padding + properties.cbPrefix;
    // The sample takes over the block; if it cannot be allocated, the unique_ptr frees the memory
    // and the caller sees null.
    return new (std::nothrow) MediaSample(this, std::move(block), data, properties.cbBuffer);
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::Commit()
{
    return WithHResult([&]() -> HRESULT {
        std::lock_guard<std::mutex> guard(lock);
        if (committed) {
            return S_OK;
        }
        // Also the answer before any SetProperties call, as the properties start out as zeros.
        if (properties.cBuffers == 0 || properties.cbBuffer == 0) {
            return VFW_E_SIZENOTSET;
        }
        // Samples still out from before the last Decommit rejoin the pool.
        const std::size_t wanted = static_cast<std::size_t>(properties.cBuffers);
        // Room first for every sample on either list: making the samples,
        // handing them out and taking them back then never allocates more.
        std::vector<MediaSample*> made;
        made.reserve(wanted);
        samplesOut.reserve(wanted);
        // With 4 buffers wanted and 1 still out, 3 are made.
        while (made.size() + samplesOut.size() < wanted) {
            MediaSample* sample = MakeSample();
            // The samples made so far are on neither list yet, so they are deleted here and the
            // allocator stays decommitted.
            if (sample == nullptr) {
                for (MediaSample* unused : made) {
                    delete unused;
                }
                return E_OUTOFMEMORY;
            }
            made.push_back(sample);
        }
        // The move carries the reserved capacity along, which is what lets ReleaseBuffer push
        // without allocating.
        freeSamples = std::move(made);
        committed = true;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::Decommit()
{
    return WithHResult([&]() -> HRESULT {
        std::vector<MediaSample*> released;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!committed) {
                return S_OK;
            }
            committed = false;
            ++decommits;
            // Taking the list out under the lock lets the samples be deleted after it is released,
            // without holding up other threads.
            released.swap(freeSamples);
        }
        // Every waiter has to wake, since each must now give up with VFW_E_NOT_COMMITTED.
        sampleReturned.notify_all();
        for (MediaSample* sample : released) {
            delete sample;
        }
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::GetBuffer(IMediaSample** out, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags)
{
    return WithHResult([&]() -> HRESULT {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        std::unique_lock<std::mutex> guard(lock);
        // Compared after each wait: if Decommit and Commit both ran meanwhile, `committed` is true
        // again but the count has moved on, and the call still fails.
        const unsigned long decommitsSeen = decommits;
        // The conditions are checked anew after each wake-up, as wake-ups can be spurious and
        // another thread may have taken the sample first.
        for (;;) {
            if (!committed || decommits != decommitsSeen) {
                return VFW_E_NOT_COMMITTED;
            }
            if (!freeSamples.empty()) {
                break;
            }
            if ((flags & AM_GBF_NOWAIT) != 0) {
                return VFW_E_TIMEOUT;
            }
            sampleReturned.wait(guard);
        }
        // The sample returned last goes out first. The push onto samplesOut fits in the room
        // Commit reserved.
        MediaSample* sample = freeSamples.back();
        freeSamples.pop_back();
        samplesOut.push_back(sample);
        sample->HandOut();
        // Paired with the Release at the end of ReleaseBuffer.
        AddRef();
        *out = sample;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::ReleaseBuffer(IMediaSample* buffer)
{
    return WithHResult([&]() -> HRESULT {
        if (buffer == nullptr) {
            return E_POINTER;
        }
        MediaSample* freed = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Only addresses are compared, so a pointer that is not one of this allocator's
            // samples is never dereferenced.
            const auto found = std::find_if(samplesOut.begin(), samplesOut.end(), [buffer](MediaSample* sample) {
                return static_cast<IMediaSample*>(sample) == buffer;
            });
            // A nonzero count means that someone still holds the sample, as when ReleaseBuffer is
            // called directly and not through the last Release.
            if (found == samplesOut.end() || (*found)->References() != 0) {
                return E_INVALIDARG;
            }
            MediaSample* sample = *found;
            samplesOut.erase(found);
            sample->Recycle();
            if (committed) {
                freeSamples.push_back(sample);
            } else {
                freed = sample;
            }
        }
        // One returned sample can serve one waiter. This and the unlocking come before the final
        // Release, after which the allocator and its mutex may no longer exist.
        sampleReturned.notify_one();
        delete freed;
        // The sample's reference on the allocator; this may be the last.
        Release();
        return S_OK;
    });
}

} // namespace orvelle::native

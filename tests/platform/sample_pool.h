// A committed memory allocator from the platform, for the allocator and
// sample tests.
#pragma once

#include "platform/dshow_allocator.h"

#include <gtest/gtest.h>

namespace orvelle::test {

// The system's allocator needs COM on the thread; it stays initialised.
inline ComPtr<IMemAllocator> MakeAllocator()
{
    const HRESULT initialized = CoInitialize(nullptr);
    EXPECT_TRUE(SUCCEEDED(initialized)) << std::hex << initialized;
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               allocator.PutVoid()),
              S_OK);
    return allocator;
}

inline ComPtr<IMemAllocator> MakeCommittedAllocator(LONG buffers, LONG bytes)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator();
    if (!allocator) {
        return allocator;
    }
    ALLOCATOR_PROPERTIES request{buffers, bytes, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    return allocator;
}

inline ComPtr<IMediaSample> TakeSample(IMemAllocator* allocator)
{
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    return sample;
}

} // namespace orvelle::test

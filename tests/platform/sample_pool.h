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
    EXPECT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.PutVoid()),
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

// A sample of a committed one-buffer allocator, for the tests of samples.
class OneSampleTest : public testing::Test {
protected:
    static constexpr LONG sampleBytes = 256;
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, sampleBytes);
    ComPtr<IMediaSample> sample = TakeSample(allocator.Get());

    ComPtr<IMediaSample2> Sample2()
    {
        ComPtr<IMediaSample2> sample2;
        EXPECT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()), S_OK);
        return sample2;
    }
};

} // namespace orvelle::test

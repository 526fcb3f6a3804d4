// The platform's memory allocator, as an upstream filter and an input pin use it.
#include "tests/platform/sample_pool.h"

#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using orvelle::ComPtr;
using orvelle::test::MakeAllocator;
using orvelle::test::MakeCommittedAllocator;
using orvelle::test::TakeSample;

// Takes the allocator through its states: properties set, committed, buffers out and back,
// decommitted. The order is part of what is checked: Commit needs a count and a size, GetBuffer
// needs a commit, and properties cannot change while the allocator is committed or a sample is
// out. A sample rejoins the pool when its last reference goes, so resetting a ComPtr is how a
// buffer is given back here. AM_GBF_NOWAIT makes an empty pool answer at once, while the thread
// tests pass 0 so that GetBuffer waits.
TEST(MemoryAllocator, ReportsThePropertiesItTook)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator();
    ALLOCATOR_PROPERTIES request{3, 1000, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ALLOCATOR_PROPERTIES held{};
    ASSERT_EQ(allocator->GetProperties(&held), S_OK);
    for (const ALLOCATOR_PROPERTIES& seen : {actual, held}) {
        EXPECT_EQ(seen.cBuffers, 3);
        EXPECT_EQ(seen.cbBuffer, 1000);
        EXPECT_EQ(seen.cbAlign, 1);
        EXPECT_EQ(seen.cbPrefix, 0);
    }
}

TEST(MemoryAllocator, AnswersItsInterfacesOnly)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator();
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(allocator->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    ComPtr<IMediaSample> notASample;
    EXPECT_EQ(allocator->QueryInterface(IID_IMediaSample, notASample.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(notASample);
}

TEST(MemoryAllocator, CommitNeedsCountAndSize)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator();
    EXPECT_TRUE(FAILED(allocator->Commit()));
    // A count of 0 passes SetProperties with S_OK; it is Commit that refuses it. The test asks for
    // a failure without fixing the code.
    ALLOCATOR_PROPERTIES request{0, 64, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_TRUE(FAILED(allocator->Commit()));
}

TEST(MemoryAllocator, GetBufferNeedsACommit)
{
    ComPtr<IMemAllocator> allocator = MakeAllocator();
    ALLOCATOR_PROPERTIES request{1, 64, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    // Starts out non-null, so the null checked after the failed call must have been written by
    // GetBuffer.
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(&request);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);

    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK) << "committing twice is harmless";
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    // A decommitted allocator gives the same answer as one that was never committed.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST(MemoryAllocator, PropertiesAreFixedWhileCommittedOrWhileBuffersAreOut)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 64);
    ALLOCATOR_PROPERTIES request{2, 128, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    ComPtr<IMediaSample> sample = TakeSample(allocator.Get());
    // Decommit succeeds with a sample still out. The first obstacle is gone, but the outstanding
    // buffer goes on blocking new properties until the Reset below.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    sample.Reset();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

TEST(MemoryAllocator, HandsOutEachBufferOnceUntilItComesBack)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(2, 64);
    ComPtr<IMediaSample> first = TakeSample(allocator.Get());
    ComPtr<IMediaSample> second = TakeSample(allocator.Get());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());

    ComPtr<IMediaSample> third;
    // Both buffers are held by this thread, so without AM_GBF_NOWAIT the call would wait for a
    // release that nobody makes.
    EXPECT_EQ(allocator->GetBuffer(third.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_FALSE(third);

    // Kept for its address. Once `first` is reset it is the one free sample, so the next GetBuffer
    // has to return it.
    IMediaSample* returned = first.Get();
    first.Reset();
    ASSERT_EQ(allocator->GetBuffer(third.Put(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_EQ(third.Get(), returned);
}

TEST(MemoryAllocator, SamplesOutAtDecommitStayUsableAndRejoinAfterACommit)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(2, 64);
    ComPtr<IMediaSample> kept = TakeSample(allocator.Get());
    ASSERT_EQ(allocator->Decommit(), S_OK);
    BYTE* buffer = nullptr;
    ASSERT_EQ(kept->GetPointer(&buffer), S_OK);
    // 64 is the buffer size asked for above. The memory of a sample that is out must outlast the
    // decommit.
    std::memset(buffer, 1, 64);
    EXPECT_EQ(kept->SetActualDataLength(10), S_OK);

    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> other = TakeSample(allocator.Get());
    ComPtr<IMediaSample> none;
    EXPECT_EQ(allocator->GetBuffer(none.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT)
        << "the kept sample still counts as one of the two";
    // The sample dates from the first commit, yet its return makes room in the second: the
    // GetBuffer that timed out now succeeds.
    kept.Reset();
    EXPECT_EQ(allocator->GetBuffer(none.Put(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
}

TEST(MemoryAllocatorThreads, BlockedGetBufferIsWokenByARelease)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 64);
    ComPtr<IMediaSample> held = TakeSample(allocator.Get());
    // Written by the waiter and read after join, which orders the two accesses without a lock.
    HRESULT waited = E_FAIL;
    std::thread waiter([&] {
        ComPtr<IMediaSample> sample;
        waited = allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0);
    });
    Sleep(20); // lets the waiter block first; the outcome is the same if it has not
    // Returns the pool's single buffer. Without this the waiter would stay blocked and the join
    // would not return.
    held.Reset();
    waiter.join();
    EXPECT_EQ(waited, S_OK);
}

// Four producers compete for two buffers. A producer fills its buffer with its own number and
// reads it back; a byte that has changed means another thread wrote to the same memory while it
// was held.
TEST(MemoryAllocatorThreads, ProducersSharingASmallPoolNeverShareABuffer)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(2, 16);
    std::atomic<int> overlaps{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        producers.emplace_back([&allocator, &overlaps, t] {
            for (int i = 0; i < 500; ++i) {
                // Declared inside the loop so that its buffer returns to the pool at the end of
                // each round, which lets waiting producers go on.
                ComPtr<IMediaSample> sample;
                ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
                BYTE* buffer = nullptr;
                sample->GetPointer(&buffer);
                std::memset(buffer, t, 16);
                REFERENCE_TIME start = i;
                sample->SetTime(&start, nullptr);
                for (int b = 0; b < 16; ++b) {
                    if (buffer[b] != t) {
                        ++overlaps;
                    }
                }
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
}

} // namespace

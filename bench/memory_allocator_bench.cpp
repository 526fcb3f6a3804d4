// The native memory allocator on the path of every delivered sample: one
// GetBuffer and the Release that gives the sample back, alone and with
// producers contending for a small pool.
#include "platform/dshow_allocator.h"

#include <benchmark/benchmark.h>

namespace {

using orvelle::ComPtr;

// Makes the system's allocator, sets its size and commits it, since GetBuffer gives out samples
// only from a committed pool.
ComPtr<IMemAllocator> CommittedPool(LONG buffers, LONG bytes)
{
    ComPtr<IMemAllocator> allocator;
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.PutVoid());
    // Alignment 1 and no prefix ask for nothing beyond the buffers themselves.
    ALLOCATOR_PROPERTIES request{buffers, bytes, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    allocator->SetProperties(&request, &actual);
    allocator->Commit();
    return allocator;
}

void TakeAndGiveBack(IMemAllocator* allocator, benchmark::State& state)
{
    IMediaSample* sample = nullptr;
    // With no flags the call waits while every buffer is out.
    if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
        state.SkipWithError("GetBuffer failed");
        return;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 400000;
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(1024);
    // The last reference sends the sample back to the pool, where the next GetBuffer can find it.
    sample->Release();
}

void BM_GetBufferAndRelease(benchmark::State& state)
{
    ComPtr<IMemAllocator> allocator = CommittedPool(4, 1 << 20);
    for (auto _ : state) {
        TakeAndGiveBack(allocator.Get(), state);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetBufferAndRelease);

ComPtr<IMemAllocator> sharedPool;

void BM_ContendedPoolOfTwo(benchmark::State& state)
{
    // Thread 0 alone makes and drops the pool. The threads wait for each other at the start and
    // end of the timed loop, so none uses it too early or too late.
    if (state.thread_index() == 0) {
        sharedPool = CommittedPool(2, 64 << 10);
    }
    for (auto _ : state) {
        TakeAndGiveBack(sharedPool.Get(), state);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        sharedPool.Reset();
    }
}
BENCHMARK(BM_ContendedPoolOfTwo)->Threads(2)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

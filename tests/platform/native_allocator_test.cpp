// What the native allocator and its samples do beyond the documented
// behaviour: lifetimes seen through the runtime's live-object count, failures
// through its fault sites, and null arguments refused instead of followed.
#include "tests/platform/sample_pool.h"

#include "platform/native/testing/classes.h"
#include "platform/native/testing/faults.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvelle::ComPtr;
using orvelle::test::FaultSite;
using orvelle::test::InjectFault;
using orvelle::test::LiveRuntimeObjects;
using orvelle::test::MakeCommittedAllocator;
using orvelle::test::OneSampleTest;
using orvelle::test::ScopedFaults;
using orvelle::test::TakeSample;

// Follows samples and allocators beyond their normal use by counting live objects, making chosen
// allocations fail and passing arguments that must be turned down. Counts are compared with a base
// taken in the same test, so the difference made by a step is what matters. A fault is armed right
// before the call it should hit, with the number of calls to let through first. After a refusal,
// several tests read the state again to see that the earlier values still stand. The last group
// works on a single sample and its properties record, which is checked before it is applied.
TEST(AllocatorLifetime, ASampleOutKeepsItsAllocatorAlive)
{
    const long before = LiveRuntimeObjects();
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(2, 32);
    ComPtr<IMediaSample> sample = TakeSample(allocator.Get());
    allocator.Reset();
    EXPECT_GT(LiveRuntimeObjects(), before);
    REFERENCE_TIME start = 3;
    EXPECT_EQ(sample->SetTime(&start, nullptr), S_OK) << "the sample is still usable";
    sample.Reset();
    EXPECT_EQ(LiveRuntimeObjects(), before) << "the last sample back frees the allocator and every sample";
}

TEST(AllocatorLifetime, DecommitFreesFreeSamplesAtOnceAndSamplesOutOnTheirReturn)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(3, 32);
    // Taken after the commit, so it includes the allocator and its three samples.
    const long committed = LiveRuntimeObjects();
    ComPtr<IMediaSample> out = TakeSample(allocator.Get());
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // Two samples were free and go at once. The third falls with the Reset below, while the
    // allocator itself lives on, which is why the drop ends at 3.
    EXPECT_EQ(LiveRuntimeObjects(), committed - 2);
    out.Reset();
    EXPECT_EQ(LiveRuntimeObjects(), committed - 3);
}

TEST(AllocatorLifetime, AnAllocatorThatIsNeverCommittedHoldsNoSamples)
{
    const long before = LiveRuntimeObjects();
    {
        ComPtr<IMemAllocator> allocator = orvelle::test::MakeAllocator();
        // The one extra object is the allocator; samples come into being with a commit.
        EXPECT_EQ(LiveRuntimeObjects(), before + 1);
    }
    EXPECT_EQ(LiveRuntimeObjects(), before);
}

TEST(AllocatorFaults, CreationFailsWithOutOfMemory)
{
    ScopedFaults faults;
    // Zero calls are let through, so the very next creation fails.
    InjectFault(FaultSite::CreateInstance, 0);
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.PutVoid()),
        E_OUTOFMEMORY);
    EXPECT_FALSE(allocator);
}

TEST(AllocatorFaults, MediaTypeCopiesFailCleanly)
{
    ScopedFaults faults;
    // Pool, sample and first media type are set up before a fault is armed, so the failures below
    // hit nothing but the copies.
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 32);
    ComPtr<IMediaSample> sample = TakeSample(allocator.Get());
    BYTE format[4] = {};
    AM_MEDIA_TYPE type{};
    type.cbFormat = sizeof(format);
    type.pbFormat = format;
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);

    // The record of the copy, then its format block.
    for (long passing = 0; passing < 2; ++passing) {
        // With 0 the record itself cannot be allocated; with 1 the record succeeds and the format
        // block fails. In the second round a record already exists, yet the caller must still
        // receive null.
        InjectFault(FaultSite::TaskMemAlloc, passing);
        // Non-null on purpose, so that the null seen below was written by the failing call.
        AM_MEDIA_TYPE* copy = reinterpret_cast<AM_MEDIA_TYPE*>(&type);
        EXPECT_EQ(sample->GetMediaType(&copy), E_OUTOFMEMORY) << passing;
        EXPECT_EQ(copy, nullptr);
        // A fault fires once and was used up by GetMediaType, so it is armed again for
        // SetMediaType.
        InjectFault(FaultSite::TaskMemAlloc, passing);
        EXPECT_EQ(sample->SetMediaType(&type), E_OUTOFMEMORY) << passing;
    }
    AM_MEDIA_TYPE* copy = nullptr;
    // No fault is pending by now, so the call can succeed and show the type stored before the
    // loop.
    ASSERT_EQ(sample->GetMediaType(&copy), S_OK) << "the held type survives a failed replacement";
    EXPECT_EQ(copy->cbFormat, sizeof(format));
    CoTaskMemFree(copy->pbFormat);
    CoTaskMemFree(copy);
}

// Wine's allocator neither rounds sizes up nor refuses negative ones.
struct PropertiesCase {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
    LONG actualBuffer; // checked when the request succeeds
};

class AllocatorProperties : public testing::TestWithParam<PropertiesCase> {};

TEST_P(AllocatorProperties, AreCheckedAndReportedAsAllocated)
{
    const PropertiesCase& c = GetParam();
    ComPtr<IMemAllocator> allocator = orvelle::test::MakeAllocator();
    // The table row is const, while SetProperties takes a pointer to a modifiable record.
    ALLOCATOR_PROPERTIES request = c.request;
    // No row asks for -7, so a field that was not filled in stands out.
    ALLOCATOR_PROPERTIES actual{-7, -7, -7, -7};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), c.result);
    ALLOCATOR_PROPERTIES held{};
    ASSERT_EQ(allocator->GetProperties(&held), S_OK);
    if (FAILED(c.result)) {
        // An allocator without properties reports a count of 0, and all refused rows ask for
        // another count, so a request stored in spite of its error would show here.
        EXPECT_EQ(held.cBuffers, 0) << "a refused request changes nothing";
        return;
    }
    EXPECT_EQ(actual.cBuffers, c.request.cBuffers);
    EXPECT_EQ(actual.cbBuffer, c.actualBuffer);
    EXPECT_EQ(actual.cbAlign, c.request.cbAlign);
    EXPECT_EQ(actual.cbPrefix, c.request.cbPrefix);
    EXPECT_EQ(held.cbBuffer, c.actualBuffer);
}

// Prefix and buffer are rounded up together, then the prefix is taken off again. At alignment 16,
// 1000 becomes 1008. With a prefix of 8, 1000 + 8 is already 1008, so 1000 stays, while 1001 + 8 =
// 1009 rounds to 1024 and leaves 1016. Rounding 0x7FFFFFF0 up to a multiple of 64 gives
// 0x80000000, which a LONG cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorProperties,
    testing::Values(PropertiesCase{"byte_aligned", {2, 1000, 1, 0}, S_OK, 1000},
                    PropertiesCase{"rounded_to_alignment", {2, 1000, 16, 0}, S_OK, 1008},
                    PropertiesCase{"prefix_counts_in_the_rounding", {2, 1000, 16, 8}, S_OK, 1000},
                    PropertiesCase{"prefix_and_rounding", {2, 1001, 16, 8}, S_OK, 1016},
                    PropertiesCase{"zero_alignment", {2, 1000, 0, 0}, VFW_E_BADALIGN, 0},
                    PropertiesCase{"alignment_not_a_power_of_two", {2, 1000, 12, 0}, VFW_E_BADALIGN, 0},
                    PropertiesCase{"negative_alignment", {2, 1000, -4, 0}, VFW_E_BADALIGN, 0},
                    PropertiesCase{"negative_count", {-1, 1000, 1, 0}, E_INVALIDARG, 0},
                    PropertiesCase{"negative_size", {2, -1, 1, 0}, E_INVALIDARG, 0},
                    PropertiesCase{"size_past_the_range", {1, 0x7FFFFFF0, 64, 0}, E_INVALIDARG, 0}),
    [](const testing::TestParamInfo<PropertiesCase>& info) { return std::string(info.param.name); });

// The alignment holds for the start of the prefix, where the system's allocator
// applies it to its first buffer; Wine's leaves later ones unaligned.
TEST(NativeAllocator, BuffersAreAlignedWithTheirPrefixBeforeThem)
{
    ComPtr<IMemAllocator> allocator = orvelle::test::MakeAllocator();
    // 24 + 100 = 124 rounds up to 128, so by the rule in the table above the buffer grows to 104
    // bytes. The checks below therefore use `actual` and not the request.
    ALLOCATOR_PROPERTIES request{3, 100, 64, 24};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Holds all three samples at once; if they were released in the loop, the pool could hand out
    // the same buffer again and the others would go unchecked.
    std::vector<ComPtr<IMediaSample>> samples;
    for (int i = 0; i < 3; ++i) {
        samples.push_back(TakeSample(allocator.Get()));
        BYTE* buffer = nullptr;
        ASSERT_EQ(samples.back()->GetPointer(&buffer), S_OK);
        // GetPointer answers the address behind the prefix, so the prefix is subtracted before the
        // alignment is tested. The data itself begins 24 bytes past a multiple of 64.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer - actual.cbPrefix) % 64, 0u);
        EXPECT_EQ(samples.back()->GetSize(), actual.cbBuffer);
        // The prefix and the whole buffer are ours to write.
        std::memset(buffer - actual.cbPrefix, 0xA5, static_cast<std::size_t>(actual.cbPrefix + actual.cbBuffer));
    }
}

// Wine's allocator keeps such callers waiting.
TEST(NativeAllocator, DecommitWakesEveryBlockedGetBufferWithAnError)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 64);
    ComPtr<IMediaSample> held = TakeSample(allocator.Get());
    // Sized in advance because the threads keep references to its elements, which growth of the
    // vector would invalidate. Each thread writes its own element, so no lock is needed.
    std::vector<HRESULT> results(3, E_FAIL);
    std::vector<std::thread> waiters;
    for (HRESULT& result : results) {
        waiters.emplace_back([&allocator, &result] {
            ComPtr<IMediaSample> sample;
            result = allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0);
        });
    }
    Sleep(20); // lets the waiters block first; a late one fails the same way
    // `held` stays out throughout, so no buffer can satisfy the waiters; it must be the decommit
    // that ends their wait, or the joins would not return.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    for (HRESULT result : results) {
        EXPECT_EQ(result, VFW_E_NOT_COMMITTED);
    }
}

// Fixes the exact code for an allocator that was never given properties.
TEST(NativeAllocator, CommitWithoutSizesAnswersSizeNotSet)
{
    ComPtr<IMemAllocator> allocator = orvelle::test::MakeAllocator();
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
}

TEST(NativeAllocator, NullArgumentsAreRefused)
{
    ComPtr<IMemAllocator> allocator = orvelle::test::MakeAllocator();
    // These values would be accepted on their own, so the null beside them is the sole reason for
    // the refusal.
    ALLOCATOR_PROPERTIES properties{1, 16, 1, 0};
    EXPECT_EQ(allocator->SetProperties(nullptr, &properties), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(&properties, nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetProperties(nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
    EXPECT_EQ(allocator->ReleaseBuffer(nullptr), E_POINTER);
}

TEST(NativeAllocator, ReleaseBufferRefusesSamplesItDidNotHandOut)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 64);
    // Same shape as the first pool, so the foreign sample differs just in its owner.
    ComPtr<IMemAllocator> other = MakeCommittedAllocator(1, 64);
    ComPtr<IMediaSample> foreign = TakeSample(other.Get());
    EXPECT_EQ(allocator->ReleaseBuffer(foreign.Get()), E_INVALIDARG);
    ComPtr<IMediaSample> own = TakeSample(allocator.Get());
    // Coming from this allocator is not enough. `own` still holds a reference, and putting the
    // buffer back now would let it be handed out while in use. Holders return a sample by
    // releasing it.
    EXPECT_EQ(allocator->ReleaseBuffer(own.Get()), E_INVALIDARG) << "still referenced by its holder";
}

TEST(NativeSample, NullOutPointersAreRefused)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 32);
    ComPtr<IMediaSample> sample = TakeSample(allocator.Get());
    ComPtr<IMediaSample2> sample2;
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()), S_OK);
    REFERENCE_TIME time = 0;
    EXPECT_EQ(sample->GetPointer(nullptr), E_POINTER);
    // One null of the pair is enough for a refusal. The sample has no times set, so E_POINTER also
    // shows that the pointers are checked before the state.
    EXPECT_EQ(sample->GetTime(nullptr, &time), E_POINTER);
    EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);
    EXPECT_EQ(sample->GetMediaTime(&time, nullptr), E_POINTER);
    EXPECT_EQ(sample2->GetProperties(8, nullptr), E_POINTER);
    EXPECT_EQ(sample2->SetProperties(8, nullptr), E_POINTER);
}

// Wine's samples take any properties record whole and keep the caller's
// media type pointer; the native ones check the record and copy the type.
class NativeSampleTest : public OneSampleTest {};

TEST_F(NativeSampleTest, PartialPropertiesFillOnlyTheBytesAskedFor)
{
    sample->SetPreroll(TRUE);
    // Ends the request right after dwSampleFlags, so lActual and the fields behind it must stay
    // untouched.
    const DWORD asked = offsetof(AM_SAMPLE2_PROPERTIES, lActual);
    BYTE bytes[sizeof(AM_SAMPLE2_PROPERTIES)];
    // The marker makes a write past the requested size visible.
    std::memset(bytes, 0xEE, sizeof(bytes));
    ASSERT_EQ(Sample2()->GetProperties(asked, bytes), S_OK);
    AM_SAMPLE2_PROPERTIES properties;
    // Copied into a real record to read the first fields by name; those from lActual on still hold
    // the marker and are not read.
    std::memcpy(&properties, bytes, sizeof(properties));
    // cbData reports the number of bytes filled, not the size of the whole structure.
    EXPECT_EQ(properties.cbData, asked);
    EXPECT_EQ(properties.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_PREROLL));
    for (std::size_t i = asked; i < sizeof(bytes); ++i) {
        ASSERT_EQ(bytes[i], 0xEE) << "byte " << i << " lies past the size asked for";
    }
}

TEST_F(NativeSampleTest, SetPropertiesRefusesARecordItCannotApplyAndChangesNothing)
{
    AM_SAMPLE2_PROPERTIES good{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(good), reinterpret_cast<BYTE*>(&good)), S_OK);
    // Serves as the witness: the sample starts without a sync point, so finding one after a
    // refused call would mean that part of the record was applied.
    good.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;

    // Each bad record is a copy of `good` with one thing spoiled, so a row fails for a single
    // reason.
    AM_SAMPLE2_PROPERTIES overflow = good;
    overflow.lActual = sampleBytes + 1;
    AM_SAMPLE2_PROPERTIES otherBuffer = good;
    // pbBuffer must name the buffer the sample already has; a record cannot move it to other
    // memory.
    otherBuffer.pbBuffer = reinterpret_cast<BYTE*>(&good);
    AM_SAMPLE2_PROPERTIES typeWithoutType = good;
    // No type has been set, so pMediaType is null in the copied record while the flag announces
    // one.
    typeWithoutType.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    const struct {
        const char* name;
        const AM_SAMPLE2_PROPERTIES* record;
        DWORD size;
        HRESULT result;
    } cases[] = {
        {"too short for the flags", &good, offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), E_INVALIDARG},
        {"length past the buffer", &overflow, sizeof(good), VFW_E_BUFFER_OVERFLOW},
        {"another buffer", &otherBuffer, sizeof(good), E_INVALIDARG},
        {"type change without a type", &typeWithoutType, sizeof(good), E_INVALIDARG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sample2()->SetProperties(c.size, reinterpret_cast<const BYTE*>(c.record)), c.result) << c.name;
        // The flags lie before lActual, pMediaType and pbBuffer in the record, so code that
        // applied fields while still checking later ones would be caught here.
        EXPECT_EQ(sample->IsSyncPoint(), S_FALSE) << c.name;
    }
}

TEST_F(NativeSampleTest, SetPropertiesWithATypeChangeKeepsACopyOfTheType)
{
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_H264;
    AM_SAMPLE2_PROPERTIES properties{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
    // The flag and the pointer go together: the flag says that pMediaType is to be applied.
    properties.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
    properties.pMediaType = &type;
    ASSERT_EQ(Sample2()->SetProperties(sizeof(properties), reinterpret_cast<const BYTE*>(&properties)), S_OK);

    AM_SAMPLE2_PROPERTIES read{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(read), reinterpret_cast<BYTE*>(&read)), S_OK);
    EXPECT_EQ(read.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
    ASSERT_NE(read.pMediaType, nullptr);
    // The sample answers with its own record and not with the caller's local `type`. Unlike the
    // copy from GetMediaType, this one is not the caller's to free.
    EXPECT_NE(read.pMediaType, &type);
    EXPECT_TRUE(IsEqualGUID(read.pMediaType->subtype, MEDIASUBTYPE_H264));
}

TEST_F(NativeSampleTest, ComesBackWithItsWholeBufferAsItsLength)
{
    ASSERT_EQ(sample->SetActualDataLength(1), S_OK);
    // The release must come first. In the assignment below TakeSample runs before the old pointer
    // is dropped, and with a pool of one the sample would still be out at that moment.
    sample.Reset();
    sample = TakeSample(allocator.Get());
    EXPECT_EQ(sample->GetActualDataLength(), sampleBytes);
}

TEST(AllocatorFaults, AFormatSizeWithoutAFormatIsRefused)
{
    ComPtr<IMemAllocator> allocator = MakeCommittedAllocator(1, 32);
    ComPtr<IMediaSample> sample = TakeSample(allocator.Get());
    AM_MEDIA_TYPE type{};
    // pbFormat stays null from the initialisation, so there are no 8 bytes to copy. No fault is
    // armed here: the type alone causes the refusal.
    type.cbFormat = 8;
    EXPECT_EQ(sample->SetMediaType(&type), E_INVALIDARG);
}

} // namespace

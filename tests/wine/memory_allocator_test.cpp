// The system's memory allocator, which the muxer's input pins hand to their
// upstream peers: samples answer IMediaSample2, whose property record the pins
// read in one call, and the pool follows the commit rules the pins rely on.
#include "platform/dshow_allocator.h"
#include "tests/wine/com_apartment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace orvelle::wine {
namespace {

constexpr LONG bufferSize = 4096;

// Each test starts with a committed allocator that owns exactly one buffer, so a single held
// sample is enough to exhaust the pool.
class MemoryAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(apartment.Result(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                   allocator.PutVoid()),
                  S_OK);
        // One buffer of 4096 bytes, alignment 1, no prefix. An allocator may grant something other
        // than what was asked, hence the checks on `actual`.
        ALLOCATOR_PROPERTIES request = {1, bufferSize, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(actual.cBuffers, 1);
        ASSERT_EQ(actual.cbBuffer, bufferSize);
        // Commit comes after SetProperties, which a committed allocator refuses, and before any
        // GetBuffer, which an uncommitted one refuses.
        ASSERT_EQ(allocator->Commit(), S_OK);
    }

    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at a failed assertion, and the allocator may then
        // be null. A test that has already decommitted gets S_OK here again.
        if (allocator) {
            EXPECT_EQ(allocator->Decommit(), S_OK);
        }
    }

    // Waits for a free buffer, so a test still holding the only sample would hang if it called
    // this again. The checks are EXPECT because ASSERT cannot leave a function that returns a
    // value; on failure the result is empty and callers assert on it.
    ComPtr<IMediaSample2> TakeSample2()
    {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
        ComPtr<IMediaSample2> sample2;
        if (sample) {
            EXPECT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()), S_OK);
        }
        return sample2;
    }

    // Declared before the allocator and so destroyed after it: the allocator is released while the
    // apartment still stands.
    ComApartment apartment;
    ComPtr<IMemAllocator> allocator;
};

TEST_F(MemoryAllocatorTest, HandsOutSamplesWhosePropertiesDescribeTheirBuffer)
{
    const ComPtr<IMediaSample2> sample = TakeSample2();
    ASSERT_TRUE(sample);
    BYTE* buffer = nullptr;
    ASSERT_EQ(sample->GetPointer(&buffer), S_OK);

    AM_SAMPLE2_PROPERTIES properties = {};
    ASSERT_EQ(sample->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)), S_OK);
    EXPECT_EQ(properties.cbData, sizeof properties);
    EXPECT_EQ(properties.pbBuffer, buffer);
    EXPECT_EQ(properties.cbBuffer, sample->GetSize());
    EXPECT_EQ(properties.cbBuffer, bufferSize);
    // A null media type means the format agreed at connection still holds.
    EXPECT_EQ(properties.pMediaType, nullptr);
}

TEST_F(MemoryAllocatorTest, KeepsPropertiesSetThroughIMediaSample2)
{
    const ComPtr<IMediaSample2> sample = TakeSample2();
    ASSERT_TRUE(sample);
    AM_SAMPLE2_PROPERTIES properties = {};
    // The record is read first and then edited, so the fields this test does not change go back as
    // they came.
    ASSERT_EQ(sample->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)), S_OK);
    // The two validity flags make the times count: without them GetTime would report a missing
    // start or stop instead of S_OK.
    properties.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    // Times are in units of 100 ns: 40 ms to about 73.3 ms.
    properties.tStart = 400000;
    properties.tStop = 733333;
    properties.lActual = 1234;
    ASSERT_EQ(sample->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties)), S_OK);

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 400000);
    EXPECT_EQ(stop, 733333);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    // The discontinuity flag was left out above, which shows that the flags are kept apart and not
    // all raised together.
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 1234);
}

struct PartialRead {
    const char* name;
    DWORD size;
    bool buffer; // whether pbBuffer and cbBuffer are among the bytes read
};

// A caller may ask for the leading part of the record only. On x64 the part
// up to pbBuffer is as long as the whole 32-bit record, so a pin that asked
// for the 32-bit size there would read no buffer pointer.
const PartialRead partialReads[] = {
    {"up to the times", offsetof(AM_SAMPLE2_PROPERTIES, tStart), false},
    {"up to the buffer pointer", offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), false},
    {"the whole record", sizeof(AM_SAMPLE2_PROPERTIES), true},
};

TEST_F(MemoryAllocatorTest, FillsOnlyThePartOfThePropertiesAskedFor)
{
    const ComPtr<IMediaSample2> sample = TakeSample2();
    ASSERT_TRUE(sample);
    BYTE* buffer = nullptr;
    ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
    for (const PartialRead& read : partialReads) {
        SCOPED_TRACE(read.name);
        AM_SAMPLE2_PROPERTIES properties;
        // A filler other than zero tells a field left alone from one written as null or 0.
        std::memset(&properties, 0xA5, sizeof properties);
        const AM_SAMPLE2_PROPERTIES untouched = properties;
        ASSERT_EQ(sample->GetProperties(read.size, reinterpret_cast<BYTE*>(&properties)), S_OK);
        // For the two shorter reads the filler must survive in both buffer fields; for the whole
        // record they must hold the real pointer and 4096.
        EXPECT_EQ(properties.pbBuffer, read.buffer ? buffer : untouched.pbBuffer);
        EXPECT_EQ(properties.cbBuffer, read.buffer ? bufferSize : untouched.cbBuffer);
        // Nothing past the requested size may be written. For the whole record the remaining
        // length is 0 and the comparison holds trivially.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(&properties) + read.size,
                              reinterpret_cast<const BYTE*>(&untouched) + read.size, sizeof properties - read.size),
                  0);
    }
}

TEST_F(MemoryAllocatorTest, LendsEachBufferOnceAndStopsLendingWhenDecommitted)
{
    ComPtr<IMediaSample> lent;
    ASSERT_EQ(allocator->GetBuffer(lent.Put(), nullptr, nullptr, 0), S_OK);
    ComPtr<IMediaSample> second;
    // Without AM_GBF_NOWAIT this call would block for good, because the only buffer is held by
    // this same thread.
    EXPECT_EQ(allocator->GetBuffer(second.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_FALSE(second);

    ALLOCATOR_PROPERTIES request = {2, bufferSize, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    // The pool is both committed and short of a buffer here; the lent buffer is what gets
    // reported. Once it is back, the same request fails for being committed instead.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);

    lent.Reset();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(second.Put(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    // The buffer goes back before Decommit, so the pool has nothing left to wait for.
    second.Reset();

    ASSERT_EQ(allocator->Decommit(), S_OK);
    // No NOWAIT is needed this time: a decommitted pool refuses at once instead of waiting.
    EXPECT_EQ(allocator->GetBuffer(second.Put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(second);
}

} // namespace
} // namespace orvelle::wine

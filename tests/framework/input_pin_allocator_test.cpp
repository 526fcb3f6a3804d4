// The input pin with the platform's memory allocator and its samples.
#include "framework/com_apartment.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

// Connects the pin without handing it an allocator, so that GetAllocator has to make the
// platform's own. The filter joins a graph so that its error events can be counted.
class InputPinAllocatorTest : public LiveObjectsBalanced {
protected:
    InputPinAllocatorTest()
    {
        ConnectFromPeer(Pin(), peer);
        filter->JoinFilterGraph(&graph, nullptr);
    }
    ~InputPinAllocatorTest() override { filter->JoinFilterGraph(nullptr, nullptr); }

    TestPin& Pin() { return filter->Pin(0); }
    IMemInputPin* Input() { return Pin().MemInputPin(); }

    // The pin's allocator, set up and committed for small samples.
    ComPtr<IMemAllocator> CommittedAllocator()
    {
        ComPtr<IMemAllocator> allocator;
        EXPECT_EQ(Input()->GetAllocator(allocator.Put()), S_OK);
        // Two buffers of 64 bytes, with an alignment of 1 and no prefix.
        ALLOCATOR_PROPERTIES wanted{2, 64, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
        EXPECT_EQ(allocator->Commit(), S_OK);
        return allocator;
    }

    // Declared first and so destroyed last: COM must stay joined until the filter has released the
    // platform allocator.
    ComApartment apartment;
    RecordingGraph graph;
    FakePeerPin peer;
    OwnedFilter filter{nullptr, 1};
};

TEST_F(InputPinAllocatorTest, HandsOutOneAllocatorUntilTheConnectionGoes)
{
    ComPtr<IMemAllocator> first;
    ASSERT_EQ(Input()->GetAllocator(first.Put()), S_OK);
    ASSERT_TRUE(first);
    // The count itself is the platform's affair, so the checks below compare against this value
    // and not against fixed numbers.
    const LONG held = ReferencesOn(first.Get());
    ComPtr<IMemAllocator> second;
    ASSERT_EQ(Input()->GetAllocator(second.Put()), S_OK);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(ReferencesOn(first.Get()), held + 1);
    // Brings the count back to held before the next comparison.
    second.Reset();

    // Handing the pin its own allocator again changes no count.
    ASSERT_EQ(Input()->NotifyAllocator(first.Get(), FALSE), S_OK);
    EXPECT_EQ(ReferencesOn(first.Get()), held);

    ASSERT_EQ(Pin().Disconnect(), S_OK);
    // Disconnecting gives up the pin's reference, so one less than held remains.
    EXPECT_EQ(ReferencesOn(first.Get()), held - 1);
    ConnectFromPeer(Pin(), peer);
    ASSERT_EQ(Input()->GetAllocator(second.Put()), S_OK);
    // The comparison means something because first is still held: its address cannot have been
    // reused for the new allocator.
    EXPECT_NE(second.Get(), first.Get());
}

TEST_F(InputPinAllocatorTest, StoppingDecommitsTheAllocator)
{
    ComPtr<IMemAllocator> allocator = CommittedAllocator();
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(filter->Stop(), S_OK);
    ComPtr<IMediaSample> sample;
    // The allocator was committed by the helper, so the refusal shows that Stop decommitted it.
    EXPECT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST_F(InputPinAllocatorTest, SampleWithSample2HandsOverItsOwnProperties)
{
    ComPtr<IMemAllocator> allocator = CommittedAllocator();
    // Receive takes samples only when the filter is not stopped.
    ASSERT_EQ(filter->Pause(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 100;
    REFERENCE_TIME stop = 200;
    ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
    ASSERT_EQ(sample->SetSyncPoint(TRUE), S_OK);
    ASSERT_EQ(sample->SetActualDataLength(5), S_OK);
    TestType changed{MEDIATYPE_Video, NumberedSubtype(3), FORMAT_VideoInfo, {1, 2}};
    // Setting a type on the sample is what makes it report AM_SAMPLE_TYPECHANGED below.
    ASSERT_EQ(sample->SetMediaType(&changed), S_OK);

    ASSERT_EQ(Input()->Receive(sample.Get()), S_OK);
    const AM_SAMPLE2_PROPERTIES& read = Pin().ReceivedSample();
    EXPECT_EQ(read.cbData, sizeof(AM_SAMPLE2_PROPERTIES));
    const DWORD expectedFlags =
        AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED;
    // Compares under a mask, so further flags set by the platform's sample do not matter.
    EXPECT_EQ(read.dwSampleFlags & expectedFlags, expectedFlags);
    EXPECT_EQ(read.tStart, 100);
    EXPECT_EQ(read.tStop, 200);
    EXPECT_EQ(read.lActual, 5);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // The same address as the sample's own buffer: the data is not copied.
    EXPECT_EQ(read.pbBuffer, buffer);
    ASSERT_NE(read.pMediaType, nullptr);
    EXPECT_TRUE(IsEqualGUID(read.pMediaType->subtype, NumberedSubtype(3)));
    // The changed type travels with the sample, while the type agreed at connection stays as it
    // was.
    EXPECT_TRUE(IsEqualGUID(Pin().ConnectionType().subtype, MEDIASUBTYPE_H264));
    // Returns the buffer to its allocator before Stop decommits it.
    sample.Reset();
    filter->Stop();
}

TEST_F(InputPinAllocatorTest, RefusedChangeInARealSampleStopsTheStream)
{
    ComPtr<IMemAllocator> allocator = CommittedAllocator();
    ASSERT_EQ(filter->Run(0), S_OK);
    // Set after connecting, so it affects just the type change: video is still accepted, audio is
    // not.
    Pin().accept = [](const AM_MEDIA_TYPE* type) {
        return type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Video) ? S_OK : E_INVALIDARG;
    };
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    TestType audio{MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1};
    ASSERT_EQ(sample->SetMediaType(&audio), S_OK);
    EXPECT_EQ(Input()->Receive(sample.Get()), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 1);
    sample.Reset();
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    // This sample brings no audio type with it, yet it is refused, because the earlier refusal has
    // put the pin into its runtime-error state.
    EXPECT_EQ(Input()->Receive(sample.Get()), VFW_E_RUNTIME_ERROR);
    sample.Reset();
    filter->Stop();
}

TEST_F(InputPinAllocatorTest, FailureOfGetPropertiesIsTheAnswer)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    FakeSample2 sample;
    sample.propertiesResult = E_ABORT;
    // The pin does not fall back to reading the sample through its single methods when
    // GetProperties fails; the error goes straight to the caller.
    EXPECT_EQ(Input()->Receive(&sample), E_ABORT);
    // The reference gained by asking for the extended sample interface is released on the failing
    // path as well.
    EXPECT_EQ(sample.References(), 0);
    filter->Stop();
}

} // namespace
} // namespace orvelle::test

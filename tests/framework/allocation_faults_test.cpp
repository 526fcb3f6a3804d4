// What the framework does when memory runs out, steered through the native
// platform's failure injection.
#include "framework/media_type_record.h"
#include "framework/object_list.h"
#include "framework/wide_string.h"
#include "platform/native/testing/faults.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

// Makes a chosen allocation fail, calls the code that needs it, and checks the result code, the
// output parameters and the reference counts. The number given to InjectFault is how many
// allocations at that site still succeed: 0 fails the next one, 1 spares one first. Without a
// further argument a single allocation fails, so later calls in the same test work again. The
// fault has to be set directly before the call under test, or an earlier allocation would use it
// up.
class AllocationFaults : public LiveObjectsBalanced {
protected:
    ScopedFaults faults;
};

TEST_F(AllocationFaults, EnumeratorsThatCannotBeMadeLeaveNullAndNoReference)
{
    OwnedFilter filter;
    ComPtr<IEnumPins> pins;
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    ASSERT_EQ(filter->Pin(0).EnumMediaTypes(types.Put()), S_OK);
    const LONG references = ReferencesOn(filter.Base());

    // With -1 the failures go on until ResetFaults, which covers all four calls below.
    InjectFault(FaultSite::HeapAlloc, 0, -1);
    // Starts as a valid pointer, so the null has to be written by the failing call. It is borrowed
    // without a reference, and overwriting it leaks nothing.
    IEnumPins* noPins = pins.Get();
    EXPECT_EQ(filter->EnumPins(&noPins), E_OUTOFMEMORY);
    EXPECT_EQ(noPins, nullptr);
    EXPECT_EQ(pins->Clone(&noPins), E_OUTOFMEMORY);
    EXPECT_EQ(noPins, nullptr);
    IEnumMediaTypes* noTypes = types.Get();
    EXPECT_EQ(filter->Pin(0).EnumMediaTypes(&noTypes), E_OUTOFMEMORY);
    EXPECT_EQ(noTypes, nullptr);
    EXPECT_EQ(types->Clone(&noTypes), E_OUTOFMEMORY);
    EXPECT_EQ(noTypes, nullptr);
    ResetFaults();
    EXPECT_EQ(ReferencesOn(filter.Base()), references);
}

TEST_F(AllocationFaults, PinNotRememberedIsHandedOutAgainAfterTheListChanged)
{
    OwnedFilter filter;
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    IPin* pin = nullptr;
    // The allocation that fails is the one that remembers the pin as handed out; Next itself still
    // succeeds.
    InjectFault(FaultSite::HeapAlloc, 0);
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, filter->Pin(0).PinInterface());
    pin->Release();
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    pin->Release();

    // A new version makes the enumerator start over and skip the pins it remembers. Pin 0 was not
    // remembered and comes again; pin 1 was, so the call after that finds nothing.
    filter->pinVersion = 2;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, filter->Pin(0).PinInterface());
    pin->Release();
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);
}

TEST_F(AllocationFaults, ObjectListKeepsWhatItHadWhenANodeCannotBeMade)
{
    int first = 0;
    int second = 0;
    ObjectList source;
    source.Append(&first);
    source.Append(&second);

    ObjectList target;
    InjectFault(FaultSite::HeapAlloc, 1);
    // AppendAll does not roll back: the first node was made and stays, the second failed, and the
    // count is 1.
    EXPECT_FALSE(target.AppendAll(source));
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_TRUE(target.Contains(&first));
    EXPECT_FALSE(target.Contains(&second));

    InjectFault(FaultSite::HeapAlloc, 0);
    EXPECT_FALSE(target.Append(&second));
    EXPECT_EQ(target.Count(), 1u);
}

TEST_F(AllocationFaults, CloneThatCannotCopyTheSeenListStillWorks)
{
    OwnedFilter filter;
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    IPin* pin = nullptr;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    pin->Release();
    ComPtr<IEnumPins> clone;
    // The first allocation makes the clone and the second copies its seen list, so only the list
    // is lost.
    InjectFault(FaultSite::HeapAlloc, 1);
    ASSERT_EQ(pins->Clone(clone.Put()), S_OK);
    // The position was cloned all the same, so the clone goes on with pin 1.
    ASSERT_EQ(clone->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, filter->Pin(1).PinInterface());
    pin->Release();
}

TEST_F(AllocationFaults, DeepCopyWithoutMemoryKeepsItsReferenceBalanced)
{
    FakeUnknown shared;
    MediaTypeRecord source;
    static_cast<AM_MEDIA_TYPE&>(source) = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1, 2});
    source.pUnk = &shared;
    shared.AddRef();
    {
        MediaTypeRecord copy;
        InjectFault(FaultSite::TaskMemAlloc, 0);
        EXPECT_EQ(DeepCopy(copy, source), E_OUTOFMEMORY);
        EXPECT_EQ(copy.cbFormat, 0u);
        EXPECT_EQ(copy.pbFormat, nullptr);
        // One reference is the source's and one the copy's: the object is shared even though the
        // format could not be copied.
        EXPECT_EQ(shared.References(), 2);

        InjectFault(FaultSite::TaskMemAlloc, 0);
        EXPECT_EQ(AssignFrom(copy, source), E_OUTOFMEMORY);
        // The copy already held a reference, so the old one must be given up when the new one is
        // taken; otherwise this would be 3.
        EXPECT_EQ(shared.References(), 2);
    }
    EXPECT_EQ(shared.References(), 1);
}

TEST_F(AllocationFaults, StringCopiesWithoutMemory)
{
    LPWSTR copy = nullptr;
    // The two helpers draw on different allocators, hence the two fault sites, and report failure
    // differently: one by result code, the other by a null pointer.
    InjectFault(FaultSite::TaskMemAlloc, 0);
    EXPECT_EQ(DuplicateWideString(OLESTR("Pin 1"), &copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);

    InjectFault(FaultSite::HeapAlloc, 0);
    EXPECT_EQ(CopyWideString(OLESTR("Pin 1")), nullptr);
}

TEST_F(AllocationFaults, FilterWithoutMemoryForItsNameJoinsWithoutOne)
{
    OwnedFilter filter;
    RecordingGraph graph;
    InjectFault(FaultSite::HeapAlloc, 0);
    ASSERT_EQ(filter->JoinFilterGraph(&graph, OLESTR("Muxer")), S_OK);
    FILTER_INFO info;
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, &graph);
    // QueryFilterInfo hands out a reference to the graph, which the caller has to release.
    info.pGraph->Release();
    // The graph is declared after the filter and destroyed before it, so the filter has to leave
    // it first.
    filter->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(AllocationFaults, PinWithoutMemoryForItsNameReportsAnEmptyOne)
{
    // Set before the filter exists, because the pin copies its name during construction.
    InjectFault(FaultSite::HeapAlloc, 0);
    OwnedFilter filter{nullptr, 1};
    EXPECT_EQ(filter->Pin(0).Name(), nullptr);
    PIN_INFO info;
    ASSERT_EQ(filter->Pin(0).QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(filter->Pin(0).QueryId(&id), S_OK);
    EXPECT_EQ(id[0], 0);
    // Even an empty id is task memory that the caller frees.
    CoTaskMemFree(id);
}

TEST_F(AllocationFaults, QueryIdWithoutMemory)
{
    OwnedFilter filter{nullptr, 1};
    // A local array: the call has to overwrite the pointer without freeing what it pointed to.
    WCHAR earlier[] = OLESTR("earlier");
    LPWSTR id = earlier;
    InjectFault(FaultSite::TaskMemAlloc, 0);
    EXPECT_EQ(filter->Pin(0).QueryId(&id), E_OUTOFMEMORY);
    EXPECT_EQ(id, nullptr);
}

TEST_F(AllocationFaults, TypeRecordThatCannotBeMadeEndsNextWithANullSlot)
{
    OwnedFilter filter{nullptr, 1};
    TestPin& pin = filter->Pin(0);
    pin.ownTypes.push_back(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    pin.ownTypes.push_back(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx));
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin.EnumMediaTypes(types.Put()), S_OK);
    AM_MEDIA_TYPE* handed[2] = {};
    ULONG fetched = 0;
    InjectFault(FaultSite::TaskMemAlloc, 1);
    // Running out of memory shows as a short count, not as an error, so the caller keeps and frees
    // the record it did get.
    EXPECT_EQ(types->Next(2, handed, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_TRUE(IsEqualGUID(handed[0]->majortype, MEDIATYPE_Video));
    EXPECT_EQ(handed[1], nullptr);
    DisposeAllocated(handed[0]);
}

TEST_F(AllocationFaults, ConnectionTypeThatCannotBeCopiedIsAFailureWithNothingToFree)
{
    FakeUnknown typeObject;
    FakePeerPin peer;
    OwnedFilter filter{nullptr, 1};
    TestType video{MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1, 2, 3}};
    video.pUnk = &typeObject;
    typeObject.AddRef();
    ASSERT_EQ(filter->Pin(0).ReceiveConnection(&peer, &video), S_OK);
    EXPECT_EQ(typeObject.References(), 2);

    // Left uninitialised, so the empty fields checked below have to come from the failing call.
    AM_MEDIA_TYPE copy;
    InjectFault(FaultSite::TaskMemAlloc, 0);
    EXPECT_EQ(filter->Pin(0).ConnectionMediaType(&copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pbFormat, nullptr);
    // Unlike the failed DeepCopy above, this leaves no object reference in the result, as a caller
    // does not free a type it failed to get.
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(typeObject.References(), 2);
    ASSERT_EQ(filter->Pin(0).Disconnect(), S_OK);
    ReleaseContents(video);
    // The count is checked only after the filter is gone, so that a type still kept by the pin
    // after Disconnect is released too.
    filter.Reset();
    EXPECT_EQ(typeObject.References(), 0);
}

} // namespace
} // namespace orvelle::test

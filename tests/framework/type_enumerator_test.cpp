/*
 * Exercises the enumerator over a pin's media types, which asks the pin for one position after
 * another. TestPin answers from ownTypes with deep copies, and the tests free what they receive
 * with DisposeAllocated. The enumerator also compares the pin's typeVersion with the one it
 * started from. Unlike the pin enumerator, it does not catch up in Next after a change: only Reset
 * brings it back into step.
 */
#include "framework/media_type_record.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

class TypeEnumeratorTest : public LiveObjectsBalanced {
protected:
    TestPin& Pin() { return filter->Pin(0); }

    ComPtr<IEnumMediaTypes> Enumerate()
    {
        ComPtr<IEnumMediaTypes> types;
        EXPECT_EQ(Pin().EnumMediaTypes(types.Put()), S_OK);
        return types;
    }

    // The records pushed here belong to the pin, whose destructor releases their contents. The
    // format blocks are two bytes and one byte long, so a copy can be told by its size.
    void OfferVideoAndAudio()
    {
        Pin().ownTypes.push_back(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1, 2}));
        Pin().ownTypes.push_back(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, {3}));
    }

    OwnedFilter filter{nullptr, 1};
};

TEST_F(TypeEnumeratorTest, PinWithoutTypesYieldsNothingButEachNextMovesOn)
{
    ComPtr<IEnumMediaTypes> types = Enumerate();
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(types->Skip(1), S_FALSE);
    // Asking for zero items is fully met even on an empty list, so Skip(0) and Next(0) give S_OK
    // where a request for one gives S_FALSE.
    EXPECT_EQ(types->Skip(0), S_OK);
    EXPECT_EQ(types->Next(0, &type, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(TypeEnumeratorTest, HandsOutCopiesThatTheCallerOwns)
{
    OfferVideoAndAudio();
    FakeUnknown shared;
    Pin().ownTypes[0].pUnk = &shared;
    // pUnk was set directly, so the pin's record needs its own reference added by hand. The copy
    // handed out adds a second, which DisposeAllocated takes away again.
    shared.AddRef();

    ComPtr<IEnumMediaTypes> types = Enumerate();
    AM_MEDIA_TYPE* handed[3] = {};
    ULONG fetched = 0;
    // Three were asked for and two exist: both are delivered, and S_FALSE tells that the request
    // was cut short.
    EXPECT_EQ(types->Next(3, handed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(handed[0]->subtype, MEDIASUBTYPE_H264));
    ASSERT_EQ(handed[0]->cbFormat, 2u);
    // The format block must be a separate allocation, or disposing the copy would free the pin's
    // own.
    EXPECT_NE(handed[0]->pbFormat, Pin().ownTypes[0].pbFormat);
    EXPECT_EQ(handed[0]->pbFormat[1], 2);
    EXPECT_TRUE(IsEqualGUID(handed[1]->subtype, MEDIASUBTYPE_RAW_AAC1));
    EXPECT_EQ(shared.References(), 2);
    DisposeAllocated(handed[0]);
    DisposeAllocated(handed[1]);
    EXPECT_EQ(shared.References(), 1);
    // The local `shared` is gone before the fixture destroys the pin, so the pin's reference on it
    // has to be given back here.
    ReleaseContents(Pin().ownTypes[0]);
    EXPECT_EQ(shared.References(), 0);
}

TEST_F(TypeEnumeratorTest, NextChecksItsArguments)
{
    OfferVideoAndAudio();
    ComPtr<IEnumMediaTypes> types = Enumerate();
    EXPECT_EQ(types->Next(1, nullptr, nullptr), E_POINTER);
    AM_MEDIA_TYPE* handed[2] = {};
    EXPECT_EQ(types->Next(2, handed, nullptr), E_INVALIDARG);
    ASSERT_EQ(types->Next(1, handed, nullptr), S_OK);
    // The refused call above did not move the position, so this is still the first type.
    EXPECT_TRUE(IsEqualGUID(handed[0]->majortype, MEDIATYPE_Video));
    DisposeAllocated(handed[0]);
}

TEST_F(TypeEnumeratorTest, SkipTellsWhetherATypeStoodAtTheLastPositionSkipped)
{
    OfferVideoAndAudio();
    ComPtr<IEnumMediaTypes> types = Enumerate();
    EXPECT_EQ(types->Skip(1), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->majortype, MEDIATYPE_Audio));
    DisposeAllocated(type);
    EXPECT_EQ(types->Skip(5), S_FALSE);
    // The largest possible count must not wrap the position round: added in 32 bits, it would move
    // the position back by one.
    EXPECT_EQ(types->Skip(0xFFFFFFFFu), S_FALSE);
    ASSERT_EQ(types->Reset(), S_OK);
    // From position 0 the last one skipped is 1, where the audio type stands, so S_OK is right
    // although nothing is left after it.
    EXPECT_EQ(types->Skip(2), S_OK);
}

TEST_F(TypeEnumeratorTest, CloneStartsAtTheSourcePositionAndMovesIndependently)
{
    OfferVideoAndAudio();
    ComPtr<IEnumMediaTypes> types = Enumerate();
    types->Skip(1);
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(types->Clone(clone.Put()), S_OK);
    EXPECT_EQ(types->Clone(nullptr), E_POINTER);
    // Takes the source past the audio type to the end, while the clone stays at position 1 and
    // still delivers it.
    types->Skip(1);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(clone->Next(1, &type, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->majortype, MEDIATYPE_Audio));
    DisposeAllocated(type);
    EXPECT_EQ(types->Next(1, &type, nullptr), S_FALSE);
}

TEST_F(TypeEnumeratorTest, ChangedTypeListRefusesEverythingUntilReset)
{
    OfferVideoAndAudio();
    ComPtr<IEnumMediaTypes> types = Enumerate();
    Pin().typeVersion = 2;
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(types->Next(1, &type, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    // The refusal comes before the count is written, so the caller's old value stays.
    EXPECT_EQ(fetched, 99u);
    EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    // Skipping nothing succeeds even while the list is out of step.
    EXPECT_EQ(types->Skip(0), S_OK);
    IEnumMediaTypes* clone = types.Get();
    EXPECT_EQ(types->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);

    // Reset takes over version 2 and goes back to the first position, so Next delivers again.
    ASSERT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Next(1, &type, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    DisposeAllocated(type);
}

TEST_F(TypeEnumeratorTest, HoldsOneReferenceOnThePinsFilter)
{
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
    {
        ComPtr<IEnumMediaTypes> types = Enumerate();
        EXPECT_EQ(ReferencesOn(filter.Base()), 2);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(types->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
        EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(types.Get()));
        void* other = &unknown;
        EXPECT_EQ(types->QueryInterface(IID_IEnumPins, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
    }
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
}

} // namespace
} // namespace orvelle::test

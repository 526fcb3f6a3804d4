/*
 * Drives the pin enumerator of a three-pin filter through Next, Skip, Reset and Clone, also while
 * the pin list changes under it. The enumerator holds one reference on the filter, so with the
 * fixture's enumerator open the baseline count is 2. The position lives in the enumerator, so what
 * a call returns depends on the calls before it in the same test. Changing pinVersion or
 * missingPin on the filter puts the list out of step with what the enumerator has seen.
 */
#include "framework/pin_core.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelle::test {
namespace {

class PinEnumeratorTest : public LiveObjectsBalanced {
protected:
    // EXPECT rather than ASSERT, because gtest's fatal assertions contain a return statement that
    // a constructor may not have.
    PinEnumeratorTest() { EXPECT_EQ(filter->EnumPins(pins.Put()), S_OK); }

    // Every pin handed out in one Next call, released again; null slots too.
    std::vector<IPin*> TakeNext(ULONG count, HRESULT expected)
    {
        // The extra slot keeps data() non-null when count is 0, so that case tests the count and
        // not a null array.
        std::vector<IPin*> handed(count + 1, nullptr);
        ULONG fetched = 99;
        EXPECT_EQ(pins->Next(count, handed.data(), &fetched), expected);
        // Cuts the list to what Next reported. The pointers returned are for comparison only:
        // their references are already given back, and the filter keeps the pins alive.
        handed.resize(fetched);
        for (IPin* pin : handed) {
            if (pin != nullptr) {
                pin->Release();
            }
        }
        return handed;
    }

    OwnedFilter filter{nullptr, 3};
    ComPtr<IEnumPins> pins;
};

TEST_F(PinEnumeratorTest, HandsOutEveryPinInOrderThenNothing)
{
    EXPECT_EQ(ReferencesOn(filter.Base()), 2);
    const std::vector<IPin*> handed = TakeNext(3, S_OK);
    ASSERT_EQ(handed.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(handed[static_cast<std::size_t>(index)], filter->Pin(index).PinInterface());
    }
    EXPECT_TRUE(TakeNext(1, S_FALSE).empty());
    EXPECT_EQ(ReferencesOn(filter.Base()), 2);
}

TEST_F(PinEnumeratorTest, NextChecksItsArguments)
{
    IPin* one = nullptr;
    EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);
    IPin* two[2] = {};
    // Asking for more than one pin requires a place for the count, since the result alone could
    // not tell how many came. The refusal must not move the position: the next call still gets pin
    // 0.
    EXPECT_EQ(pins->Next(2, two, nullptr), E_INVALIDARG);
    EXPECT_EQ(two[0], nullptr);
    ASSERT_EQ(pins->Next(1, &one, nullptr), S_OK);
    EXPECT_EQ(one, filter->Pin(0).PinInterface());
    one->Release();
    // A count of zero gives S_FALSE here, whereas the media type enumerator answers S_OK to the
    // same request.
    EXPECT_TRUE(TakeNext(0, S_FALSE).empty());
}

TEST_F(PinEnumeratorTest, SkipMovesOnlyWithinThePinsLeft)
{
    TakeNext(1, S_OK);
    // Two pins are left, so skipping three is refused and the position stays at 1. Skipping one
    // after the next pin is taken lands exactly on the end and still succeeds.
    EXPECT_EQ(pins->Skip(3), S_FALSE);
    const std::vector<IPin*> next = TakeNext(1, S_OK);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], filter->Pin(1).PinInterface());
    EXPECT_EQ(pins->Skip(1), S_OK);
    EXPECT_TRUE(TakeNext(1, S_FALSE).empty());
}

TEST_F(PinEnumeratorTest, ResetHandsOutEveryPinAgain)
{
    TakeNext(3, S_OK);
    ASSERT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(TakeNext(3, S_OK).size(), 3u);
}

TEST_F(PinEnumeratorTest, CloneContinuesFromTheSamePlaceAndThenGoesItsOwnWay)
{
    TakeNext(1, S_OK);
    ComPtr<IEnumPins> clone;
    ASSERT_EQ(pins->Clone(clone.Put()), S_OK);
    // One reference from the creator and one from each of the two enumerators.
    EXPECT_EQ(ReferencesOn(filter.Base()), 3);
    EXPECT_EQ(pins->Clone(nullptr), E_POINTER);

    // Moves the source to its end; the clone must still stand at pin 1.
    TakeNext(2, S_OK);
    IPin* fromClone[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(clone->Next(2, fromClone, &fetched), S_OK);
    EXPECT_EQ(fromClone[0], filter->Pin(1).PinInterface());
    EXPECT_EQ(fromClone[1], filter->Pin(2).PinInterface());
    fromClone[0]->Release();
    fromClone[1]->Release();
}

TEST_F(PinEnumeratorTest, ChangedPinListResynchronisesNextButStopsSkipAndClone)
{
    TakeNext(2, S_OK);
    filter->pinVersion = 2;
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    // Borrowed without a reference, only to be non-null, so that the check below shows Clone
    // clearing it on failure.
    IEnumPins* clone = pins.Get();
    EXPECT_EQ(pins->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);

    // Next starts again from the first pin but skips those already seen.
    const std::vector<IPin*> handed = TakeNext(3, S_FALSE);
    // Three were asked for, but pins 0 and 1 had been handed out before the change, so only pin 2
    // comes and the result is S_FALSE.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], filter->Pin(2).PinInterface());
    EXPECT_EQ(pins->Skip(0), S_OK);
}

TEST_F(PinEnumeratorTest, PinMissingFromTheListGivesBackThePinsAlreadyStored)
{
    // CountPins still says 3 while PinAt(1) answers null. Next has already stored pin 0 by then
    // and must release it, clear its slot and report zero, which leaves the count at 2.
    filter->missingPin = 1;
    IPin* handed[3] = {};
    ULONG fetched = 99;
    EXPECT_EQ(pins->Next(3, handed, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(handed[0], nullptr);
    EXPECT_EQ(ReferencesOn(filter.Base()), 2);
}

TEST_F(PinEnumeratorTest, AnswersItsOwnInterfacesOnly)
{
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(pins->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    // COM identity: a query for IUnknown must give the same pointer as the object's own IUnknown.
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(pins.Get()));
    ComPtr<IEnumPins> again;
    ASSERT_EQ(pins->QueryInterface(IID_IEnumPins, again.PutVoid()), S_OK);
    void* other = &again;
    EXPECT_EQ(pins->QueryInterface(IID_IEnumMediaTypes, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(pins->QueryInterface(IID_IEnumPins, nullptr), E_POINTER);
}

TEST_F(LiveObjectsBalanced, EnumeratorKeepsTheFilterAliveUntilItsLastRelease)
{
    // Declared before the filter so that it is still there when the filter's destructor runs the
    // callback.
    int destructions = 0;
    OwnedFilter filter;
    filter->onDestroy = [&](TestFilter&) { ++destructions; };
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    // These are the enumerator's own references, counted apart from the one it holds on the
    // filter.
    EXPECT_EQ(pins->AddRef(), 2u);
    EXPECT_EQ(pins->Release(), 1u);
    // Drops the creator's reference. The filter now lives only through the enumerator, so its
    // destructor must wait for the last Release below.
    filter.Reset();
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(pins->Release(), 0u);
    EXPECT_EQ(destructions, 1);
}

} // namespace
} // namespace orvelle::test

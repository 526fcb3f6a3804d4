/*
 * Checks the COM side of an input pin built on the framework's bases: which interfaces it answers,
 * whose reference count it uses and how its small queries treat null arguments and refusals. The
 * tests work on a fresh filter with one pin, and the creator holds the only reference on that
 * filter. A count of 1 is therefore the baseline, and a reference taken through the pin shows up
 * as 2 on the filter.
 */
#include "framework/pin_core.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

class PinCoreTest : public LiveObjectsBalanced {
protected:
    TestPin& Pin() { return filter->Pin(0); }

    OwnedFilter filter{nullptr, 1};
};

TEST_F(PinCoreTest, EveryInterfaceOfThePinCountsOnTheFilter)
{
    IUnknown* interfaces[] = {Pin().PinInterface(), static_cast<IQualityControl*>(&Pin()), Pin().MemInputPin(),
                              Pin().InnerUnknown()};
    for (IUnknown* pinInterface : interfaces) {
        // The pin's reference is expected on the filter, not on the pin: 1 becomes 2 here and
        // falls back to 1 after the Release.
        pinInterface->AddRef();
        EXPECT_EQ(ReferencesOn(filter.Base()), 2);
        pinInterface->Release();
    }
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
}

TEST_F(PinCoreTest, AnswersThePinInterfacesOnly)
{
    struct {
        const IID* iid;
        void* expected;
    } answered[] = {{&IID_IPin, Pin().PinInterface()},
                    {&IID_IQualityControl, static_cast<IQualityControl*>(&Pin())},
                    {&IID_IMemInputPin, Pin().MemInputPin()},
                    {&IID_IUnknown, Pin().InnerUnknown()}};
    for (const auto& entry : answered) {
        void* answer = nullptr;
        ASSERT_EQ(Pin().PinInterface()->QueryInterface(*entry.iid, &answer), S_OK);
        EXPECT_EQ(answer, entry.expected);
        EXPECT_EQ(ReferencesOn(filter.Base()), 2);
        // The reference may have been gained through another interface, such as IID_IMemInputPin,
        // yet is given back through IPin. That works only because they all share the filter's
        // count.
        static_cast<IUnknown*>(Pin().PinInterface())->Release();
    }
    // Starts as a non-null pointer, so the null check below proves that the refused query cleared
    // it.
    void* answer = &answered;
    EXPECT_EQ(Pin().PinInterface()->QueryInterface(IID_IBaseFilter, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(Pin().PinInterface()->QueryInterface(IID_IPin, nullptr), E_POINTER);
}

TEST_F(PinCoreTest, PinInfoNamesTheFilterAndCutsALongName)
{
    // achName holds 128 characters with the terminator, so 127 of the 130 survive in PIN_INFO.
    // QueryId allocates its string and must return all 130.
    const std::basic_string<WCHAR> longName(130, static_cast<WCHAR>('p'));
    TestPin named(*filter, longName.c_str());
    PIN_INFO info;
    ASSERT_EQ(named.QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, filter.Base());
    EXPECT_EQ(ReferencesOn(filter.Base()), 2);
    // QueryPinInfo hands out pFilter with a reference that the caller owns. Without this Release
    // the filter would outlive the test.
    info.pFilter->Release();
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(std::basic_string<WCHAR>(info.achName), longName.substr(0, 127));

    LPWSTR id = nullptr;
    ASSERT_EQ(named.QueryId(&id), S_OK);
    EXPECT_EQ(std::basic_string<WCHAR>(id), longName);
    CoTaskMemFree(id);
}

TEST_F(PinCoreTest, PinWithoutNameHasAnEmptyOne)
{
    TestPin unnamed(*filter, nullptr);
    PIN_INFO info;
    ASSERT_EQ(unnamed.QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(unnamed.QueryId(&id), S_OK);
    EXPECT_EQ(id[0], 0);
    CoTaskMemFree(id);
}

TEST_F(PinCoreTest, QueryAcceptTurnsRefusalsIntoFalse)
{
    TestType video{MEDIATYPE_Video, MEDIASUBTYPE_H264};
    // The left value is what AcceptType answers, the right one what QueryAccept must make of it.
    // Failures such as E_FAIL become S_FALSE, while success codes, S_FALSE included, pass through
    // unchanged.
    const HRESULT answers[][2] = {{S_OK, S_OK},
                                  {E_INVALIDARG, S_FALSE},
                                  {E_FAIL, S_FALSE},
                                  {S_FALSE, S_FALSE},
                                  {VFW_S_NO_STOP_TIME, VFW_S_NO_STOP_TIME}};
    for (const auto& answer : answers) {
        Pin().accept = [&](const AM_MEDIA_TYPE*) { return answer[0]; };
        EXPECT_EQ(Pin().QueryAccept(&video), answer[1]);
    }
    EXPECT_EQ(Pin().QueryAccept(nullptr), E_POINTER);
}

TEST_F(PinCoreTest, PinOffersNoTypesOfItsOwn)
{
    // ownTypes is empty here, so PreferredTypeAt falls through to the base class, and the
    // enumerator exists but yields nothing.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(Pin().EnumMediaTypes(types.Put()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(Pin().EnumMediaTypes(nullptr), E_POINTER);
}

TEST_F(PinCoreTest, SmallQueriesAndNotifications)
{
    // Starts as the opposite direction, so the comparison fails if QueryDirection returns S_OK
    // without writing.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    ASSERT_EQ(Pin().QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_INPUT);
    EXPECT_EQ(Pin().QueryDirection(nullptr), E_POINTER);
    EXPECT_EQ(Pin().QueryPinInfo(nullptr), E_POINTER);
    EXPECT_EQ(Pin().QueryId(nullptr), E_POINTER);
    EXPECT_EQ(Pin().QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(Pin().NewSegment(10, 20, 2.0), S_OK);

    const Quality quality{Famine, 500, 0, 0};
    EXPECT_EQ(Pin().Notify(nullptr, quality), E_POINTER);
    EXPECT_EQ(Pin().Notify(filter.Base(), quality), S_OK);
    EXPECT_EQ(Pin().SetSink(nullptr), S_OK);
    // None of the calls above may keep a reference on the filter, not even Notify, which receives
    // it as the sender.
    EXPECT_EQ(ReferencesOn(filter.Base()), 1);
}

} // namespace
} // namespace orvelle::test

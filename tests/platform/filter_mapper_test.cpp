// The native filter mappers record what a filter registers.
#include "platform/dshow_mapper.h"
#include "platform/dshow_types.h"
#include "platform/native/testing/faults.h"
#include "platform/native/testing/mappers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvelle::ComPtr;
using orvelle::test::FaultSite;
using orvelle::test::InjectFault;
using orvelle::test::MapperCall;
using orvelle::test::MapperCalls;
using orvelle::test::MapperInterface;
using orvelle::test::RegisteredFilter;
using orvelle::test::RegisteredFilters;
using orvelle::test::ScopedFaults;
using orvelle::test::ScopedMapperRegistrations;

// {6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}
constexpr CLSID filterClass = {0x6B1E4C20, 0x3A7D, 0x4F58, {0x9C, 0x2E, 0x81, 0xD0, 0x4A, 0x7B, 0x5E, 0x93}};
// ERROR_FILE_NOT_FOUND is 2, which makes this 0x80070002.
constexpr HRESULT notRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The first pin below takes both entries, the second starts at `pinTypes + 1` and takes the audio
// entry alone.
const REGPINTYPES pinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1}};
// These are writable arrays because the pin record holds its name as a pointer to non-const
// characters.
WCHAR firstPinName[] = u"Input Pin 1";
WCHAR secondPinName[] = u"Input Pin 2";
// One pin has its four BOOLs all FALSE and the other all TRUE, so the expected flags are 0 for the
// first and the four bits together for the second.
const REGFILTERPINS pins[] = {
    {firstPinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 2, pinTypes},
    {secondPinName, TRUE, TRUE, TRUE, TRUE, &GUID_NULL, nullptr, 1, pinTypes + 1},
};

// The record points at the static `pins` array rather than holding the pins, so it can be returned
// by value and changed freely by each test. Version 1 means that `cPins` and `rgPins` are the
// members in use.
REGFILTER2 VersionOneRecord()
{
    REGFILTER2 record{};
    record.dwVersion = 1;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins = 2;
    record.rgPins = pins;
    return record;
}

// Uses EXPECT because ASSERT needs a function that returns void. When creation fails the caller
// gets whatever pointer the call left, and the test is already marked as failed.
template <typename Interface>
ComPtr<Interface> MakeMapper(REFCLSID classId, REFIID riid)
{
    ComPtr<Interface> mapper;
    EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, riid, mapper.PutVoid()), S_OK);
    return mapper;
}

// Gives each test its own registration and fault scopes and one mapper of each kind. Members are
// destroyed in reverse order, so the mappers are released before the fault scope and then the
// registration scope end. Keep the scopes declared first.
class FilterMapperTest : public testing::Test {
protected:
    ScopedMapperRegistrations registrations;
    ScopedFaults faults;
    ComPtr<IFilterMapper2> mapper2 = MakeMapper<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
    ComPtr<IFilterMapper> mapper = MakeMapper<IFilterMapper>(CLSID_FilterMapper, IID_IFilterMapper);
};

// Shared by the tests of both mappers, so that a single record and a series of small calls are
// held to the same result. The sizes are asserted before the elements are read. A failed ASSERT
// leaves this helper but not the test that called it.
void ExpectMuxerPins(const RegisteredFilter& filter)
{
    ASSERT_EQ(filter.pins.size(), 2u);
    EXPECT_EQ(filter.pins[0].name, u"Input Pin 1");
    EXPECT_EQ(filter.pins[0].flags, 0u);
    ASSERT_EQ(filter.pins[0].types.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(filter.pins[0].types[0].majorType, MEDIATYPE_Video));
    EXPECT_TRUE(IsEqualGUID(filter.pins[0].types[0].subType, MEDIASUBTYPE_H264));
    EXPECT_TRUE(IsEqualGUID(filter.pins[0].types[1].majorType, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(filter.pins[0].types[1].subType, MEDIASUBTYPE_RAW_AAC1));
    EXPECT_EQ(filter.pins[1].name, u"Input Pin 2");
    // The four BOOLs of the older pin record become bits of one word: bRendered, bOutput, bZero
    // and bMany in turn give RENDERER, OUTPUT, ZERO and MANY.
    EXPECT_EQ(filter.pins[1].flags, static_cast<DWORD>(REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_OUTPUT |
                                                       REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY));
    ASSERT_EQ(filter.pins[1].types.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(filter.pins[1].types[0].subType, MEDIASUBTYPE_RAW_AAC1));
}

TEST_F(FilterMapperTest, Mapper2RecordsTheFilterItsPinsAndTheirTypesInOrder)
{
    const REGFILTER2 record = VersionOneRecord();
    // The null arguments are the moniker, the category and the instance name, all of them
    // optional.
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"Orvelle MP4 Muxer", nullptr, nullptr, nullptr, &record), S_OK);
    const std::vector<RegisteredFilter> filters = RegisteredFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(filters[0].filter, filterClass));
    EXPECT_EQ(filters[0].name, u"Orvelle MP4 Muxer");
    EXPECT_EQ(filters[0].merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    EXPECT_EQ(filters[0].registeredThrough, MapperInterface::FilterMapper2);
    ExpectMuxerPins(filters[0]);
}

TEST_F(FilterMapperTest, RegisteringAgainReplacesTheEntry)
{
    REGFILTER2 record = VersionOneRecord();
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"first", nullptr, nullptr, nullptr, &record), S_OK);
    // The second record offers one pin where the first had two. The pin count of 1 below shows
    // that the old pins are dropped and not merged with the new.
    record.cPins = 1;
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"second", nullptr, nullptr, nullptr, &record), S_OK);
    const std::vector<RegisteredFilter> filters = RegisteredFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].name, u"second");
    EXPECT_EQ(filters[0].pins.size(), 1u);
}

TEST_F(FilterMapperTest, UnregisteringAnUnknownFilterAnswersFileNotFound)
{
    EXPECT_EQ(mapper2->UnregisterFilter(nullptr, nullptr, filterClass), notRegistered);
    EXPECT_EQ(mapper->UnregisterFilter(filterClass), notRegistered);

    const REGFILTER2 record = VersionOneRecord();
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"muxer", nullptr, nullptr, nullptr, &record), S_OK);
    EXPECT_EQ(mapper->UnregisterFilter(filterClass), S_OK) << "both mappers share one store";
    EXPECT_TRUE(RegisteredFilters().empty());
    // Removing an entry twice is an error the second time, and the code is the same as for a
    // filter that was never registered.
    EXPECT_EQ(mapper2->UnregisterFilter(nullptr, nullptr, filterClass), notRegistered);
}

// An entry is found by its category, its instance name and its class together. The two
// registrations here share the class and the category and differ in the instance, so neither
// replaces the other.
TEST_F(FilterMapperTest, CategoriesAndInstancesKeepEntriesApart)
{
    const REGFILTER2 record = VersionOneRecord();
    const CLSID category = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"a", nullptr, &category, nullptr, &record), S_OK);
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"b", nullptr, &category, u"second", &record), S_OK);
    EXPECT_EQ(RegisteredFilters().size(), 2u);
    // No category and no instance is a key of its own. It matches neither entry, although both
    // have this class.
    EXPECT_EQ(mapper2->UnregisterFilter(nullptr, nullptr, filterClass), notRegistered);
    EXPECT_EQ(mapper2->UnregisterFilter(&category, u"second", filterClass), S_OK);
    const std::vector<RegisteredFilter> left = RegisteredFilters();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, u"a");
    EXPECT_TRUE(IsEqualGUID(left[0].category, category));
}

TEST_F(FilterMapperTest, VersionTwoPinsKeepTheirFlagsAndInstances)
{
    // A version 2 pin has no name and carries its flags ready-made. The 3 is the number of
    // instances and the 1 the number of media types, followed by no mediums and no pin category.
    const REGFILTERPINS2 pins2[] = {{REG_PINFLAG_B_OUTPUT, 3, 1, pinTypes, 0, nullptr, nullptr}};
    REGFILTER2 record{};
    // The version selects which pair of members is read, since the two pin lists share their
    // storage in the record. It has to agree with the members filled in below.
    record.dwVersion = 2;
    record.dwMerit = MERIT_NORMAL;
    record.cPins2 = 1;
    record.rgPins2 = pins2;
    ASSERT_EQ(mapper2->RegisterFilter(filterClass, u"v2", nullptr, nullptr, nullptr, &record), S_OK);
    const std::vector<RegisteredFilter> filters = RegisteredFilters();
    ASSERT_EQ(filters.size(), 1u);
    ASSERT_EQ(filters[0].pins.size(), 1u);
    EXPECT_EQ(filters[0].pins[0].flags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
    EXPECT_EQ(filters[0].pins[0].instances, 3u);
    EXPECT_EQ(filters[0].pins[0].types.size(), 1u);
}

TEST_F(FilterMapperTest, Mapper2RefusesRecordsItCannotRead)
{
    REGFILTER2 record = VersionOneRecord();
    // A pointer that is not null and is never followed. It makes the reset to null visible, which
    // the mapper must do even though it refuses to hand out a moniker.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(&record);
    EXPECT_EQ(mapper2->RegisterFilter(filterClass, u"x", &moniker, nullptr, nullptr, &record), E_NOTIMPL);
    EXPECT_EQ(moniker, nullptr);
    EXPECT_EQ(mapper2->RegisterFilter(filterClass, u"x", nullptr, nullptr, nullptr, nullptr), E_POINTER);
    // The record still claims two pins, so a missing list cannot be taken for an empty one.
    record.rgPins = nullptr;
    EXPECT_EQ(mapper2->RegisterFilter(filterClass, u"x", nullptr, nullptr, nullptr, &record), E_POINTER);
    // Restores the pin list first, so that the unknown version is the sole reason for the refusal.
    record = VersionOneRecord();
    record.dwVersion = 7;
    EXPECT_EQ(mapper2->RegisterFilter(filterClass, u"x", nullptr, nullptr, nullptr, &record), E_INVALIDARG);
    EXPECT_TRUE(RegisteredFilters().empty());
}

// Registers through the older interface what the first test hands over in one record: the filter,
// then each pin, then the types of that pin. The order matters because a pin needs its filter and
// a type needs its pin. The entry must come out the same apart from the interface it was
// registered through.
TEST_F(FilterMapperTest, OlderMapperBuildsTheEntryCallByCall)
{
    ASSERT_EQ(mapper->RegisterFilter(filterClass, u"Orvelle MP4 Muxer", MERIT_DO_NOT_USE), S_OK);
    for (const REGFILTERPINS& pin : pins) {
        ASSERT_EQ(mapper->RegisterPin(filterClass, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                      GUID_NULL, nullptr),
                  S_OK);
        for (UINT t = 0; t < pin.nMediaTypes; ++t) {
            ASSERT_EQ(mapper->RegisterPinType(filterClass, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                              *pin.lpMediaType[t].clsMinorType),
                      S_OK);
        }
    }
    const std::vector<RegisteredFilter> filters = RegisteredFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].registeredThrough, MapperInterface::FilterMapper);
    ExpectMuxerPins(filters[0]);

    const std::vector<MapperCall> calls = MapperCalls();
    std::vector<std::string> methods;
    for (const MapperCall& call : calls) {
        // Yields the method alone, or the method and the pin name, such as "RegisterPin Input Pin
        // 1". Copying the UTF-16 units into chars one by one is enough here because the names are
        // plain ASCII.
        methods.push_back(call.method + (call.pin.empty() ? "" : " " + std::string(call.pin.begin(), call.pin.end())));
    }
    // Six calls: one for the filter, two for the pins, and three for the types, of which two
    // belong to the first pin.
    EXPECT_EQ(methods, (std::vector<std::string>{"RegisterFilter", "RegisterPin Input Pin 1",
                                                 "RegisterPinType Input Pin 1", "RegisterPinType Input Pin 1",
                                                 "RegisterPin Input Pin 2", "RegisterPinType Input Pin 2"}));
}

TEST_F(FilterMapperTest, OlderMapperNeedsTheFilterBeforeItsPinsAndThePinBeforeItsTypes)
{
    // Pin and type calls do not create what they depend on. Each is tried before its parent exists
    // and must be refused.
    EXPECT_EQ(mapper->RegisterPin(filterClass, u"p", FALSE, FALSE, FALSE, FALSE, GUID_NULL, nullptr), VFW_E_NOT_FOUND);
    ASSERT_EQ(mapper->RegisterFilter(filterClass, u"f", MERIT_NORMAL), S_OK);
    EXPECT_EQ(mapper->RegisterPinType(filterClass, u"p", MEDIATYPE_Video, MEDIASUBTYPE_H264), VFW_E_NOT_FOUND);
    ASSERT_EQ(mapper->RegisterPin(filterClass, u"p", FALSE, FALSE, FALSE, FALSE, GUID_NULL, nullptr), S_OK);
    EXPECT_EQ(mapper->RegisterPinType(filterClass, u"P", MEDIATYPE_Video, MEDIASUBTYPE_H264), VFW_E_NOT_FOUND)
        << "pin names are exact";
    EXPECT_EQ(mapper->UnregisterPin(filterClass, u"p"), S_OK);
    // A pin that is missing on removal gives the file-not-found code, while a missing parent on
    // registration gives VFW_E_NOT_FOUND.
    EXPECT_EQ(mapper->UnregisterPin(filterClass, u"p"), notRegistered);
    EXPECT_TRUE(RegisteredFilters()[0].pins.empty());
}

TEST_F(FilterMapperTest, CallFaultsFailWithEFailAndRecordNothing)
{
    // The count of -1 keeps the fault on for all later calls. The one site covers both interfaces
    // and both registering and unregistering.
    InjectFault(FaultSite::MapperCall, 0, -1);
    const REGFILTER2 record = VersionOneRecord();
    EXPECT_EQ(mapper2->RegisterFilter(filterClass, u"x", nullptr, nullptr, nullptr, &record), E_FAIL);
    EXPECT_EQ(mapper->RegisterFilter(filterClass, u"x", MERIT_NORMAL), E_FAIL);
    EXPECT_EQ(mapper2->UnregisterFilter(nullptr, nullptr, filterClass), E_FAIL);
    EXPECT_TRUE(RegisteredFilters().empty());
    EXPECT_EQ(MapperCalls().size(), 3u) << "failed calls are logged too";
}

TEST_F(FilterMapperTest, QueriesThatAreNotNeededNativelyAnswerNotImplemented)
{
    // The variable's own address serves as a value that is not null, so the check below can tell
    // that the call cleared it.
    IEnumMoniker* monikers = reinterpret_cast<IEnumMoniker*>(&monikers);
    EXPECT_EQ(mapper2->EnumMatchingFilters(&monikers, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE, 0,
                                           nullptr, nullptr, nullptr),
              E_NOTIMPL);
    EXPECT_EQ(monikers, nullptr);
    IEnumRegFilters* filters = reinterpret_cast<IEnumRegFilters*>(&filters);
    EXPECT_EQ(mapper->EnumMatchingFilters(&filters, 0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL),
              E_NOTIMPL);
    EXPECT_EQ(filters, nullptr);
}

TEST_F(FilterMapperTest, OneObjectAnswersBothInterfaces)
{
    ComPtr<IFilterMapper> older;
    ASSERT_EQ(mapper2->QueryInterface(IID_IFilterMapper, older.PutVoid()), S_OK);
    // COM requires that asking an object for IUnknown gives the same pointer whichever interface
    // is asked. The interface pointers themselves may differ, so they are not compared directly.
    ComPtr<IUnknown> viaOlder;
    ComPtr<IUnknown> viaNewer;
    ASSERT_EQ(older->QueryInterface(IID_IUnknown, viaOlder.PutVoid()), S_OK);
    ASSERT_EQ(mapper2->QueryInterface(IID_IUnknown, viaNewer.PutVoid()), S_OK);
    EXPECT_EQ(viaOlder.Get(), viaNewer.Get());
}

} // namespace

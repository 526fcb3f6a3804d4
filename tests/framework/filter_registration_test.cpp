// IAMovieSetup against the native filter mapper, and GetAllocator when the
// platform cannot make an allocator.
#include "platform/native/testing/classes.h"
#include "platform/native/testing/faults.h"
#include "platform/native/testing/mappers.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

// Gives the test filter a setup record and registers it with the native mapper. The scoped members
// come first, so they are destroyed after the filter.
class FilterRegistrationTest : public LiveObjectsBalanced {
protected:
    FilterRegistrationTest()
    {
        // One pin with two media types. The record points at pinName and types, which are members
        // so that they last as long as the record does.
        pins[0] = REGFILTERPINS{pinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 2, types};
        // The filter is given a pointer to the record, which is why setup is declared before
        // filter and outlives it.
        filter->setup = &setup;
    }

    // Looks for an entry by class id alone; name, merit and pins play no part.
    bool Registered() const
    {
        for (const RegisteredFilter& entry : RegisteredFilters()) {
            if (IsEqualCLSID(entry.filter, kTestFilterClass)) {
                return true;
            }
        }
        return false;
    }

    ScopedFaults faults;
    ScopedMapperRegistrations registrations;
    WCHAR pinName[8] = OLESTR("In");
    const REGPINTYPES types[2] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1}};
    REGFILTERPINS pins[1];
    const FilterSetupRecord setup{&kTestFilterClass, OLESTR("Test Filter"), 0x200000, 1, pins};
    OwnedFilter filter;
};

TEST_F(FilterRegistrationTest, RegistersThroughTheOlderMapperAndUnregistersAgain)
{
    ASSERT_EQ(filter->Register(), S_OK);
    const std::vector<RegisteredFilter> entries = RegisteredFilters();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].registeredThrough, MapperInterface::FilterMapper);
    EXPECT_EQ(entries[0].name, u"Test Filter");
    EXPECT_EQ(entries[0].merit, 0x200000u);
    ASSERT_EQ(entries[0].pins.size(), 1u);
    EXPECT_EQ(entries[0].pins[0].name, u"In");
    ASSERT_EQ(entries[0].pins[0].types.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(entries[0].pins[0].types[1].subType, MEDIASUBTYPE_RAW_AAC1));

    // Registering again leaves a single entry, since the old one is removed before the new one is
    // added.
    ASSERT_EQ(filter->Register(), S_OK);
    EXPECT_EQ(RegisteredFilters().size(), 1u);
    ASSERT_EQ(filter->Unregister(), S_OK);
    EXPECT_FALSE(Registered());
    // Removing what is not there is no failure.
    EXPECT_EQ(filter->Unregister(), S_OK);
    // Each join of COM made while registering has been matched by a leave.
    EXPECT_EQ(ComInitializeDepth(), 0);
}

TEST_F(FilterRegistrationTest, ReportsAMapperThatCannotBeMade)
{
    InjectClassFault(CLSID_FilterMapper, REGDB_E_CLASSNOTREG);
    // The error from creating the mapper is passed on unchanged, and COM is left again on this
    // path too.
    EXPECT_EQ(filter->Register(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(filter->Unregister(), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(Registered());
    EXPECT_EQ(ComInitializeDepth(), 0);
}

TEST_F(FilterRegistrationTest, ReportsAMapperThatRefusesTheEntry)
{
    // The first call (removing the old entry) passes, the registration fails.
    InjectFault(FaultSite::MapperCall, 1, -1);
    EXPECT_EQ(filter->Register(), E_FAIL);
    EXPECT_FALSE(Registered());
}

TEST_F(FilterRegistrationTest, LeavesTheCallersComAloneWhenItCouldNotJoin)
{
    // The caller has joined COM; our own join fails, so we must not leave.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    InjectFault(FaultSite::ComInitialize, 0);
    EXPECT_EQ(filter->Register(), S_OK);
    // The remaining 1 is the caller's own join. An unmatched leave inside Register would have
    // brought it to 0.
    EXPECT_EQ(ComInitializeDepth(), 1);
    EXPECT_TRUE(Registered());
    CoUninitialize();
}

TEST_F(LiveObjectsBalanced, AllocatorThatCannotBeMadeIsNoAllocator)
{
    ScopedFaults faults;
    FakePeerPin peer;
    OwnedFilter filter{nullptr, 1};
    // Connected without an allocator, so GetAllocator has to create one and runs into the injected
    // fault.
    ConnectFromPeer(filter->Pin(0), peer);
    InjectClassFault(CLSID_MemoryAllocator, E_OUTOFMEMORY);
    IMemAllocator* allocator = nullptr;
    EXPECT_EQ(filter->Pin(0).MemInputPin()->GetAllocator(&allocator), E_OUTOFMEMORY);
    EXPECT_EQ(allocator, nullptr);
    ResetFaults();
    ASSERT_EQ(filter->Pause(), S_OK);
    // The failed creation left the pin without an allocator. Pausing does not need one, but
    // stopping reports that it is missing.
    EXPECT_EQ(filter->Stop(), VFW_E_NO_ALLOCATOR);
}

} // namespace
} // namespace orvelle::test

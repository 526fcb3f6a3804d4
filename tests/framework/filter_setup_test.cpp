/*
 * Checks how a setup record is turned into calls on a filter mapper. The older mapper is told of
 * the filter, its pins and their types one call at a time, while the newer one gets them all in
 * one record. The fake mappers log each call as text and can fail the call at a chosen index, and
 * the tests compare that log and the returned code. Registering begins by removing the old entry,
 * so call 0 is the removal.
 */
#include "framework/filter_setup.h"
#include "tests/framework/fake_mappers.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// Two pins of two types each, as the muxer describes itself.
class SetupRecordTest : public ::testing::Test {
protected:
    SetupRecordTest()
    {
        for (REGFILTERPINS& pin : pins) {
            pin = REGFILTERPINS{nullptr, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 2, types};
        }
        pins[0].strName = firstName;
        pins[1].strName = secondName;
        // The sole difference between the two pins besides the name. It shows up in the expected
        // log as 0001 against 0000.
        pins[1].bMany = TRUE;
    }

    // Writable arrays, because strName in REGFILTERPINS is a pointer to non-const characters.
    WCHAR firstName[8] = OLESTR("In 1");
    WCHAR secondName[8] = OLESTR("In 2");
    const REGPINTYPES types[2] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1}};
    REGFILTERPINS pins[2];
    // Holds just a pointer to pins, so it sees the values that the constructor body fills in after
    // this member is initialised.
    const FilterSetupRecord setup{&kTestFilterClass, OLESTR("Test Filter"), 0x200000, 2, pins};
};

// Eight calls: one removal, one filter, then for each of the two pins one call for the pin and two
// for its types. Their indexes run from 0 to 7, so the second pin is call 5 and its last type call
// 7.
const std::vector<std::string> kFullRegistration = {
    "UnregisterFilter 2A4F6C1E",
    "RegisterFilter 2A4F6C1E Test Filter 200000",
    "RegisterPin 2A4F6C1E In 1 0000 00000000 -",
    "RegisterPinType 2A4F6C1E In 1 73646976 34363248",
    "RegisterPinType 2A4F6C1E In 1 73647561 000000FF",
    "RegisterPin 2A4F6C1E In 2 0001 00000000 -",
    "RegisterPinType 2A4F6C1E In 2 73646976 34363248",
    "RegisterPinType 2A4F6C1E In 2 73647561 000000FF",
};

TEST_F(SetupRecordTest, OlderMapperLearnsFilterPinsAndTypesInOrder)
{
    FakeMapper mapper;
    EXPECT_EQ(UpdateMapperEntry(&setup, &mapper, TRUE), S_OK);
    EXPECT_EQ(mapper.log.calls, kFullRegistration);
    EXPECT_EQ(mapper.References(), 0);
}

// A failure at one place in the sequence. failingCall counts from 0, and callsMade includes the
// call that fails.
struct FailureCase {
    const char* name;
    std::size_t failingCall;
    HRESULT failure;
    std::size_t callsMade;
    HRESULT expected;
};

class OlderMapperFailure : public SetupRecordTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OlderMapperFailure, EndsTheSequenceUnlessNothingWasThereToRemove)
{
    const FailureCase& c = GetParam();
    FakeMapper mapper;
    mapper.log.failingCall = c.failingCall;
    mapper.log.failure = c.failure;
    EXPECT_EQ(UpdateMapperEntry(&setup, &mapper, TRUE), c.expected);
    EXPECT_EQ(mapper.log.calls.size(), c.callsMade);
}

// Treated as success by the code under test: what is not there needs no removing.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kAccessDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

// SecondPinRefused fails call 5, so 6 calls are logged and the error is returned. A failed
// removal, call 0, does not end the sequence even with E_FAIL, and all 8 calls follow.
// LastTypeNotFound shows that a "not found" from a later call is also turned into S_OK.
INSTANTIATE_TEST_SUITE_P(FilterSetup, OlderMapperFailure,
                         ::testing::Values(FailureCase{"NothingToUnregister", 0, kNotFound, 8, S_OK},
                                           FailureCase{"UnregisterFailureDoesNotStopRegistration", 0, E_FAIL, 8, S_OK},
                                           FailureCase{"FilterRefused", 1, kAccessDenied, 2, kAccessDenied},
                                           FailureCase{"SecondPinRefused", 5, E_FAIL, 6, E_FAIL},
                                           FailureCase{"TypeRefused", 3, E_OUTOFMEMORY, 4, E_OUTOFMEMORY},
                                           FailureCase{"LastTypeNotFound", 7, kNotFound, 8, S_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupRecordTest, UnregisteringOnlyRemovesTheEntry)
{
    FakeMapper mapper;
    EXPECT_EQ(UpdateMapperEntry(&setup, &mapper, FALSE), S_OK);
    EXPECT_EQ(mapper.log.calls, std::vector<std::string>{"UnregisterFilter 2A4F6C1E"});

    FakeMapper missing;
    missing.log.failingCall = 0;
    missing.log.failure = kNotFound;
    EXPECT_EQ(UpdateMapperEntry(&setup, &missing, FALSE), S_OK);

    // No failure code is set, so the fake's default is used. When removal is the whole task its
    // E_FAIL is returned, unlike during registration.
    FakeMapper refusing;
    refusing.log.failingCall = 0;
    EXPECT_EQ(UpdateMapperEntry(&setup, &refusing, FALSE), E_FAIL);
}

TEST_F(SetupRecordTest, NewerMapperGetsEveryPinInOneRecord)
{
    FakeMapper2 mapper;
    EXPECT_EQ(UpdateMapperEntry2(&setup, &mapper, TRUE), S_OK);
    EXPECT_EQ(mapper.log.calls,
              (std::vector<std::string>{"UnregisterFilter 2A4F6C1E - -",
                                        "RegisterFilter 2A4F6C1E Test Filter version 1 merit 200000 pins 2"}));
    // The mapper must get the record's own pin array, not a copy, so the pointers are compared.
    EXPECT_EQ(mapper.registeredPins, pins);

    FakeMapper2 unregistering;
    unregistering.log.failingCall = 0;
    unregistering.log.failure = kNotFound;
    EXPECT_EQ(UpdateMapperEntry2(&setup, &unregistering, FALSE), S_OK);
    EXPECT_EQ(unregistering.log.calls.size(), 1u);

    FakeMapper2 refusing;
    // Call 0 is the removal, so this refuses the registration itself.
    refusing.log.failingCall = 1;
    refusing.log.failure = kAccessDenied;
    EXPECT_EQ(UpdateMapperEntry2(&setup, &refusing, TRUE), kAccessDenied);
}

TEST_F(SetupRecordTest, NoRecordMeansNothingToDo)
{
    FakeMapper mapper;
    FakeMapper2 mapper2;
    // The missing record is a success with nothing done and no call logged, whereas a missing
    // mapper is an error.
    EXPECT_EQ(UpdateMapperEntry(nullptr, &mapper, TRUE), S_FALSE);
    EXPECT_EQ(UpdateMapperEntry2(nullptr, &mapper2, TRUE), S_FALSE);
    EXPECT_TRUE(mapper.log.calls.empty());
    EXPECT_TRUE(mapper2.log.calls.empty());
    EXPECT_EQ(UpdateMapperEntry(&setup, nullptr, TRUE), E_POINTER);
    EXPECT_EQ(UpdateMapperEntry2(&setup, nullptr, TRUE), E_POINTER);
}

} // namespace
} // namespace orvelle::test
